"""The ping against the software operators run in front of a configuration server: squid
as the proxy (Basic, NTLM only, TLS inspection), nginx, apache2 with mod_ssl and haproxy
as the server, dnsmasq as the resolver. One daemon of each kind serves all of its cases;
each case checks the code, the response and the message byte for byte (libcurl's own
words in parentheses excepted), and that no proxy password reaches any output."""

import os
import re
import unittest

from harness import (CERTIFICATE_FILE, CONNECT_TIMEOUT, COULDNT_RESOLVE_HOST, HTTP_RETURNED_ERROR,
                     OK, OPERATION_TIMEDOUT, PEER_FAILED_VERIFICATION, RECV_ERROR, REPORT_PRINTED,
                     SSL_CONNECT_ERROR, SSL_PINNEDPUBKEYNOTMATCH, TIMEOUT, UNSUPPORTED_PROTOCOL,
                     URL_MALFORMAT, WINDOWS, ConfigServer, NetworkTestCase, Ping,
                     ScratchInstall, child_environment, direct, install_config, log_lines,
                     unused_port)
from private_names import PrivateNames, namespace_skip_reason
from real_peers import PASSWORD, USER, Apache, Dnsmasq, Haproxy, Nginx, Squid

DETAIL = r" \([^()]*\)"  # libcurl's words, which name OpenSSL's version
SETTING_ADVICE = ("; nothing was sent. Write it as http://user:password@host:port/ without "
                  "blanks, with @ : / # in the user name or password written %40 %3A %2F %23")
# A resolver on port 53 and a private resolv.conf need root and a mount namespace; the
# Windows build does not ask its resolver a second time.
RESOLVER_SKIP = "not under wine: the Windows resolver is not asked why" if WINDOWS \
    else namespace_skip_reason()

dns = None


def setUpModule():
    global dns
    if RESOLVER_SKIP is None:
        dns = Dnsmasq().__enter__()


def tearDownModule():
    if dns is not None:
        dns.__exit__(None, None, None)


def proxy_environment(setting):
    env = child_environment()
    env["https_proxy"] = setting
    return env


class PeerTestCase(NetworkTestCase):
    def check(self, scratch, server, row, run=None):
        """Pings server ("host:port[/path]") after removing the pin and checks row: (code,
        response, message pattern). Returns the Ping and the log's lines."""
        code, response, pattern = row
        ping, lines = self.ping(scratch, server, run or direct(), bound=TIMEOUT)
        self.assertEqual((ping.error, ping.response), (code, response), ping)
        self.assertRegex(ping.message, "^" + pattern + "$")
        return ping, lines


class ProxyPeerTest(PeerTestCase):
    """squid between the program and a configuration server."""

    @classmethod
    def setUpClass(cls):
        cls.server = ConfigServer().__enter__()
        cls.squid = Squid(modes=("open", "basic", "ntlm", "bump", "tls"),
                          **({"resolver": dns.address} if dns else {})).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.squid.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)

    def through(self, scratch, setting, row, server=None):
        ping, lines = self.check(scratch, server or self.server.address, row,
                                 direct(proxy_environment(setting)))
        for text in (ping.message, scratch.read_log().decode("latin-1")):
            self.assertNotIn(PASSWORD, text, "a proxy password was shown")
            self.assertNotIn("S3cret", text, "a proxy password was shown")
        return ping, lines

    def test_proxy_failures(self):
        squid, where = self.squid, f"the configuration server at {self.server.address}"
        basic, ntlm, open_ = (squid.url_of(mode) for mode in ("basic", "ntlm", "open"))
        to = f" (407) before it opens a tunnel to {where}"
        tls = squid.url_of("tls").replace("http://", "https://")
        rows = [
            ("wants credentials", basic, RECV_ERROR, re.escape(
                f"The proxy {basic} wants credentials{to}; give them in the proxy variable as "
                "http://user:password@host:port/")),
            ("wrong credentials", squid.proxy_url("basic", USER, "S3cret-wrong"), RECV_ERROR,
             re.escape(f"The proxy {basic} refused the credentials of the user '{USER}'{to}; "
                       "check the user name and password in https_proxy")),
            ("NTLM only", squid.proxy_url("ntlm", USER, PASSWORD), RECV_ERROR, re.escape(
                f"The proxy {ntlm} asks for NTLM{to}; the check answers only Basic: ask the "
                "proxy's owner to accept Basic from it or to let this machine through without "
                "credentials")),
            ("https slip", open_.replace("http://", "https://"), SSL_CONNECT_ERROR,
             re.escape(f"The TLS handshake with the proxy {open_.replace('http://', 'https://')}"
                       f" on the way to {where} failed") + DETAIL + re.escape(
                           "; a proxy that speaks plain HTTP is written http://host:port/, even "
                           "in https_proxy: check https_proxy")),
            ("untrusted https proxy", tls, PEER_FAILED_VERIFICATION, re.escape(
                f"The certificate of the proxy {tls} on the way to {where} is not trusted")
             + DETAIL + re.escape("; an https:// proxy needs a certificate from this machine's "
                                  "certificate authorities")),
        ]
        port = squid.ports["basic"]
        for name, setting, problem, code in [
                ("trailing blank", f"http://{USER}:{PASSWORD}@127.0.0.1:{port} ",
                 "it is not a URL (Port number was not a decimal number between 0 and 65535)",
                 URL_MALFORMAT),
                ("unencoded @", f"http://{USER}:S3cret@Pw@127.0.0.1:{port}",
                 "it is not a URL (Bad hostname)", URL_MALFORMAT),
                ("unencoded #", f"http://{USER}:S3cret#Pw@127.0.0.1:{port}",
                 "it is not a URL (Port number was not a decimal number between 0 and 65535)",
                 URL_MALFORMAT),
                ("scheme", f"htp://{USER}:{PASSWORD}@127.0.0.1:{port}",
                 "its scheme htp:// is not one of http, https, socks4, socks4a, socks5, socks5h",
                 UNSUPPORTED_PROTOCOL),
                ("control bytes", f"http://{USER}:S3cret%0d%0aX@127.0.0.1:{port}",
                 "its user name or password holds a control character once decoded (%0d, "
                 "%0a, ...)", URL_MALFORMAT)]:
            rows.append((name, setting, code, re.escape(
                f"The proxy variable https_proxy cannot be used: {problem}{SETTING_ADVICE}")))
        with ScratchInstall() as scratch:
            for name, setting, code, pattern in rows:
                with self.subTest(name):
                    before = self.server.connections()
                    self.through(scratch, setting, (code, 0, pattern))
                    self.assertEqual(self.server.connections(), before, "the server was reached")

            # Credentials it takes, and the way through is logged as used.
            ping, lines = self.through(scratch, squid.proxy_url("basic", USER, PASSWORD),
                                       (OK, 200, ""))
            self.assert_logged(lines, re.escape(f"Proxy: {basic}, named by https_proxy"))
            self.assert_logged(lines, rf"Connected to 127\.0\.0\.1 port {port}, proxy .*")
            self.assert_logged(lines, r"First contact with .* taken over the proxy .*")

    def test_proxy_cannot_reach_the_server(self):
        squid, nowhere = self.squid, f"127.0.0.1:{unused_port()}"
        open_ = squid.url_of("open")
        cases = [(nowhere, "ERR_CONNECT_FAIL 111", "503 Service Unavailable")]
        if dns:  # squid asks dnsmasq, which knows no such name
            cases.append(("nx.corvane.test:8443", "ERR_CANNOT_FORWARD 0",
                          "500 Internal Server Error"))
        with ScratchInstall() as scratch:
            for server, reason, answer in cases:
                with self.subTest(server):
                    host = server.split(":")[0]
                    _, lines = self.through(scratch, open_, (RECV_ERROR, 0, re.escape(
                        f"The proxy {open_} could not reach the configuration server at "
                        f"{server}: it answered {answer}; check that the proxy can resolve "
                        f"and reach {server}")), server=server)
                    self.assert_logged(lines, re.escape(
                        f"The proxy's reason: X-Squid-Error: {reason}"))
                    self.assertNotRegex("\n".join(lines), f"Name lookup: {host}: no address")

    def test_inspecting_proxy_after_a_direct_first_contact(self):
        bump = self.squid.url_of("bump")
        with ScratchInstall() as scratch:
            self.check(scratch, self.server.address, (OK, 200, ""))
            pin = scratch.path(CERTIFICATE_FILE)
            scratch.write_install_config(install_config(self.server.address, timeout=TIMEOUT,
                                                        connect_timeout=CONNECT_TIMEOUT))
            status, out, err = scratch.run(timeout=60, env=proxy_environment(bump))
            self.assertEqual((status, err), (REPORT_PRINTED, b""), out)
            ping = Ping(out, 0)
            self.assertEqual((ping.error, ping.before, ping.after),
                             (SSL_PINNEDPUBKEYNOTMATCH, True, True), ping)
            # The advice is to ask for an exemption, never to remove the pin.
            self.assertRegex(ping.message, "^" + re.escape(
                f"The configuration server at {self.server.address}, reached through the proxy "
                f"{bump}, presents a certificate issued by ") + r".*Inspection CA.*" + re.escape(
                    ", not by CN=localhost as the pinned one: the proxy most likely inspects "
                    "TLS and presents keys of its own. Ask the proxy's owner to exempt "
                    f"{self.server.address} from inspection; keep ") + ".*ConfigurationServer"
                r"\.PEM$")
            self.assertTrue(os.path.exists(pin))
            self.assert_logged(log_lines(scratch), r"Pin mismatch: .*\. The proxy most likely "
                                                   r"inspects TLS: keep the pin and ask for an "
                                                   r"exemption")


class ServerPeerTest(PeerTestCase):
    """nginx, apache2 and haproxy as the configuration server, each refusing in its way."""

    def test_tls_and_answers(self):
        with Nginx() as nginx, Apache(modes=("require", "reneg")) as apache, \
                Haproxy(modes=("strict",)) as haproxy, ScratchInstall() as scratch:
            def at(daemon, mode):
                return f"The configuration server at {daemon.address_of(mode)}"
            rows = [
                ("nginx", nginx.address_of("good"), OK, 200, ""),
                ("nginx TLS 1.1", nginx.address_of("tls11"), SSL_CONNECT_ERROR, 0, re.escape(
                    f"{at(nginx, 'tls11')} offers only TLS versions older than 1.2, which the "
                    "check does not use") + DETAIL + re.escape(
                        "; ask its owner to enable TLS 1.2 or 1.3")),
                ("nginx trickle", nginx.address_of("trickle"), OPERATION_TIMEDOUT, 200, re.escape(
                    f"{at(nginx, 'trickle')} answered 200 OK, but the rest of its answer did "
                    f"not arrive within the timeout of {TIMEOUT} s (ConfigurationServerTimeout)")),
                ("nginx busy", nginx.address_of("busy"), HTTP_RETURNED_ERROR, 503, re.escape(
                    f"{at(nginx, 'busy')} answered 503 Service Temporarily Unavailable")),
                ("apache client certificate", apache.address_of("require"), RECV_ERROR, 0,
                 re.escape(f"{at(apache, 'require')} asks for a client certificate, which the "
                           "check does not have") + DETAIL + re.escape(
                               "; ask its owner not to require one for this address")),
                ("apache renegotiation", apache.address_of("reneg") + "/needs-cert", RECV_ERROR,
                 0, re.escape(f"{at(apache, 'reneg')} asked to renegotiate TLS within the "
                              "connection (as a server does to ask for a client certificate on "
                              "one path), which the check refuses") + DETAIL + re.escape(
                                  "; ask its owner not to require a client certificate on this "
                                  "path")),
                ("haproxy strict-sni", haproxy.address_of("strict"), SSL_CONNECT_ERROR, 0,
                 re.escape(f"{at(haproxy, 'strict')} wants the server's name in the TLS handshake "
                           "(SNI), which is not sent to an address") + DETAIL + re.escape(
                               "; write in ConfigurationServer the host name its certificate "
                               "names")),
            ]
            for name, server, code, response, pattern in rows:
                with self.subTest(name):
                    ping, lines = self.check(scratch, server, (code, response, pattern))
                    self.assertEqual(ping.after, code == OK, ping)
            # The cipher of a TLS 1.2 connection is the one in force.
            self.check(scratch, apache.address_of("reneg"), (OK, 200, ""))
            self.assert_logged(log_lines(scratch), r"TLS: TLSv1\.2, cipher [A-Z0-9-]+")


@unittest.skipIf(RESOLVER_SKIP, RESOLVER_SKIP)
class ResolverPeerTest(PeerTestCase):
    """dnsmasq as this machine's only resolver, in a private mount namespace."""

    def test_names_that_fail(self):
        port = unused_port()
        lead = "Cannot resolve the host name of the configuration server at "
        rows = [
            ("nx.corvane.test", COULDNT_RESOLVE_HOST, re.escape(
                f"{lead}nx.corvane.test:{port}: the resolver answered that nx.corvane.test does "
                "not exist (NXDOMAIN); check ConfigurationServer in install_config.txt")),
            ("config.example", COULDNT_RESOLVE_HOST, re.escape(
                f"{lead}config.example:{port}: the resolver refused to look config.example up; "
                "ask its owner")),
            ("x.dead.corvane.test", OPERATION_TIMEDOUT, re.escape(
                "No answer in time from the resolver for the host name x.dead.corvane.test of "
                f"the configuration server at x.dead.corvane.test:{port} (within the connect "
                f"timeout of {CONNECT_TIMEOUT} s, ConfigurationServerConnectTimeout); the "
                "configuration server was not contacted: check this machine's name servers")),
        ]
        with PrivateNames({}, nameserver=dns.address) as hosts, ScratchInstall() as scratch:
            for name, code, pattern in rows:
                with self.subTest(name):
                    self.check(scratch, f"{name}:{port}", (code, 0, pattern),
                               lambda scratch: hosts.run(scratch.program))


if __name__ == "__main__":
    unittest.main()
