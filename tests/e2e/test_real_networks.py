"""The ping on networks that fail the way real ones do: host names (a private /etc/hosts
and resolver), a name server that never answers, an address that drops connections among
live ones, proxies that refuse, want credentials, refuse the tunnel, never answer or hang
up, a TLS handshake that stalls and a server that trickles. Every run must end inside its
timeouts, and the message must name where the failure happened."""

import re
import unittest

from connect_proxy import ConnectProxy
from harness import (CONNECT_TIMEOUT, COULDNT_CONNECT, COULDNT_RESOLVE_HOST, COULDNT_RESOLVE_PROXY,
                     OK, OPERATION_TIMEDOUT, PEER_FAILED_VERIFICATION, RECV_ERROR, TIMEOUT,
                     WINDOWS, ConfigServer, NetworkTestCase, ScratchInstall, child_environment,
                     direct, make_certificate, unused_port)
from private_names import (DEAD_RESOLVER, DeadResolver, DroppingListener, PrivateNames,
                           namespace_skip_reason)

NAMES = "DNS:config.corvane.test,DNS:twin.corvane.test"  # what the test certificate names


WHAT_IT_DOES = {None: "refuses the connection", "credentials": "wants credentials",
                "forbidden": "refuses the tunnel", "silent": "never answers the CONNECT",
                "close": "closes the connection"}


def no_resolver(name, what):
    """The cause of a failed lookup when no resolver listens: Windows does not ask why."""
    if WINDOWS:
        return f"the name {name} did not resolve (Could not resolve {what}: {name})"
    return "no resolver could be reached; check this machine's name servers"


class ProxyTest(NetworkTestCase):
    """A proxy's failure is named as the proxy's, without its credentials; the log says
    which variable named it and what it answered."""

    def test_proxies_that_fail(self):
        with ConfigServer() as server, ScratchInstall() as scratch:
            where = f"the configuration server at {server.address}"
            refused = unused_port()
            rows = [
                # (mode or None for a port where nothing listens, code, message pattern)
                (None, COULDNT_CONNECT,
                 re.escape(f"Cannot connect to the proxy http://127.0.0.1:{refused}/ on the way "
                           f"to {where} (Failed to connect to 127.0.0.1 port {refused} after ")
                 + r"\d+ ms: Couldn't connect to server\)"),
                ("credentials", RECV_ERROR,
                 re.escape("The proxy http://127.0.0.1:{port}/ refused the credentials of the "
                           f"user 'agent' (407) before it opens a tunnel to {where}; check the "
                           "user name and password in ") + "(HTTPS_PROXY|https_proxy)"),
                ("forbidden", RECV_ERROR,
                 re.escape(f"The proxy http://127.0.0.1:{{port}}/ refused the tunnel to {where}: "
                           "it answered 403 Forbidden")),
                ("silent", OPERATION_TIMEDOUT,
                 re.escape(f"No answer in time from the proxy http://127.0.0.1:{{port}}/ on the "
                           f"way to {where} (Proxy CONNECT aborted due to timeout)")),
                ("close", RECV_ERROR,
                 re.escape("The proxy http://127.0.0.1:{port}/ closed the connection before it "
                           f"opened a tunnel to {where} (Proxy CONNECT aborted)")),
            ]
            for mode, code, pattern in rows:
                with self.subTest(proxy=mode or "refused"), \
                        ConnectProxy(mode or "tunnel") as proxy:
                    port = refused if mode is None else proxy.port
                    env = child_environment()
                    env["HTTPS_PROXY"] = f"http://agent:pr0xy-s3cret@127.0.0.1:{port}"
                    ping, lines = self.ping(scratch, server.address, direct(env),
                                            bound=CONNECT_TIMEOUT,
                                            case=f"a proxy that {WHAT_IT_DOES[mode]}")
                    self.assertEqual((ping.error, ping.response), (code, 0), ping)
                    self.assertRegex(ping.message, "^" + pattern.replace(
                        re.escape("{port}"), str(port)).replace("{port}", str(port)) + "$")
                    self.assertFalse(ping.after, "a failed ping pinned a certificate")
                    self.assertEqual(server.connections(), 0, "the server was reached")
                    self.assertNotIn("pr0xy-s3cret", "\n".join(lines))
                    # Windows' environment ignores case: libcurl finds it as https_proxy.
                    variable = "https_proxy" if WINDOWS else "HTTPS_PROXY"
                    self.assert_logged(lines, re.escape(f"Proxy: http://127.0.0.1:{port}/, "
                                                        f"named by {variable}"))
                    self.assert_logged(lines, r"Check failed at the proxy \(error \d+\): .*")
                    if mode == "credentials":
                        self.assert_logged(lines, "The proxy answered the CONNECT with 407 Proxy "
                                                  "Authentication Required; it offers Basic, "
                                                  "Negotiate")
                    if mode is None:
                        self.assert_logged(lines, re.escape(
                            f"Connect attempt (the proxy): 127.0.0.1 port {port}: refused after ")
                            + r"\d+ ms")

    def test_a_working_proxy_and_one_that_no_proxy_excludes(self):
        with ConfigServer() as server, ScratchInstall() as scratch, ConnectProxy() as proxy:
            env = child_environment()
            env["https_proxy"] = proxy.url
            ping, lines = self.ping(scratch, server.address, direct(env))
            self.assertEqual((ping.error, ping.response), (OK, 200), ping)
            self.assertEqual(proxy.tunnels, [server.address])
            self.assert_logged(lines, re.escape(f"Proxy: {proxy.url}/, named by https_proxy"))
            self.assert_logged(lines, re.escape("Name lookup: 127.0.0.1: left to the proxy "
                                                f"{proxy.url}/"))
            self.assert_logged(lines, "The proxy answered the CONNECT with 200 Connection "
                                      "established")

            env["no_proxy"] = "localhost,127.0.0.1"
            ping, lines = self.ping(scratch, server.address, direct(env))
            self.assertEqual((ping.error, ping.response), (OK, 200), ping)
            self.assertEqual(proxy.tunnels, [server.address], "no_proxy was not honoured")
            self.assert_logged(lines, re.escape("Proxy: none: no_proxy ('localhost,127.0.0.1') "
                                                "excludes 127.0.0.1, so the proxy in "
                                                "https_proxy is not used"))


class BoundTest(NetworkTestCase):
    """Whatever the network does, a run ends within its connect timeout plus a second when
    it fails before connecting, and within its timeout plus a second otherwise."""

    def test_bounds(self):
        with ScratchInstall() as scratch, ConfigServer("stall-handshake") as stalled, \
                ConfigServer("drip") as dripping, DroppingListener("127.0.0.2") as dropping:
            rows = [
                ("an address that drops connections", f"127.0.0.2:{dropping.port}",
                 CONNECT_TIMEOUT,
                 # libcurl words it by whichever of its timers fires first.
                 re.escape(f"No answer in time from the configuration server at 127.0.0.2:"
                           f"{dropping.port} (") +
                 (r"(Failed to connect to 127\.0\.0\.2 port %d after \d+ ms: Timeout was "
                  r"reached|Connection timeout after \d+ ms)\)" % dropping.port)),
                ("a TLS handshake that stalls", stalled.address, CONNECT_TIMEOUT,
                 re.escape(f"No answer in time from the configuration server at "
                           f"{stalled.address} (") + r".*\)"),
                ("a server that trickles", dripping.address, TIMEOUT,
                 re.escape(f"No answer in time from the configuration server at "
                           f"{dripping.address} (Operation timed out after ")
                 + r"\d+ milliseconds with \d+ bytes received\)"),
            ]
            for case, address, bound, pattern in rows:
                with self.subTest(case):
                    ping, lines = self.ping(scratch, address, direct(), bound=bound, case=case)
                    self.assertEqual(ping.error, OPERATION_TIMEDOUT, ping)
                    self.assertRegex(ping.message, "^" + pattern + "$")
            self.assert_logged(lines, rf"Connect attempt: 127\.0\.0\.1 port {dripping.port}: "
                                      r"connected after \d+ ms")


@unittest.skipIf(namespace_skip_reason(), namespace_skip_reason())
class PrivateNameTest(NetworkTestCase):
    """Host names through a private /etc/hosts and resolver."""

    def test_names(self):
        cert, key = make_certificate(self.folder, "config.corvane.test",
                                     subject_alt_name=NAMES)
        with ConfigServer(cert=cert, key=key) as server, ScratchInstall() as scratch, \
                DeadResolver(), DroppingListener("127.0.0.2", server.port):
            port = server.port
            names = {"config.corvane.test": ["127.0.0.1"],
                     "alias.corvane.test": ["127.0.0.1"],
                     "twin.corvane.test": ["127.0.0.2", "127.0.0.1"]}
            with PrivateNames(names) as hosts:
                def run(scratch):
                    return hosts.run(scratch.program)

                # First contact checks the certificate against the name dialled.
                ping, lines = self.ping(scratch, f"config.corvane.test:{port}", run)
                self.assertEqual((ping.error, ping.response, ping.after), (OK, 200, True), ping)
                self.assert_logged(lines, r"Name lookup: config\.corvane\.test: 127\.0\.0\.1 "
                                          r"\(tried in this order up to the one that answered\)")
                ping, lines = self.ping(scratch, f"alias.corvane.test:{port}", run)
                self.assertEqual((ping.error, ping.after), (PEER_FAILED_VERIFICATION, False),
                                 ping)

                # A name that is not in the hosts file, with no resolver to ask.
                ping, lines = self.ping(scratch, f"nowhere.corvane.test:{port}", run,
                                        bound=CONNECT_TIMEOUT, case="a name without a resolver")
                self.assertEqual((ping.error, ping.message), (
                    COULDNT_RESOLVE_HOST, "Cannot resolve the host name of the configuration "
                    f"server at nowhere.corvane.test:{port}: " + no_resolver(
                        "nowhere.corvane.test", "host")), ping)
                self.assert_logged(lines, r"Name lookup: nowhere\.corvane\.test: no address, .*")

                # A proxy whose name is not in the hosts file, with no resolver to ask.
                env = child_environment()
                env["https_proxy"] = "http://agent:pr0xy-s3cret@proxy.corvane.test:3128"
                ping, lines = self.ping(scratch, f"config.corvane.test:{port}",
                                        lambda scratch: hosts.run(scratch.program, env=env),
                                        bound=CONNECT_TIMEOUT, case="a proxy name without a "
                                                                    "resolver")
                self.assertEqual((ping.error, ping.message), (
                    COULDNT_RESOLVE_PROXY, "Cannot resolve the host name of the proxy "
                    "http://proxy.corvane.test:3128/ on the way to the configuration server at "
                    f"config.corvane.test:{port}: " + no_resolver("proxy.corvane.test",
                                                                  "proxy")), ping)

                # The first address drops connections, the second answers.
                ping, lines = self.ping(scratch, f"twin.corvane.test:{port}", run,
                                        bound=CONNECT_TIMEOUT,
                                        case="two addresses, the first drops connections")
                self.assertEqual((ping.error, ping.response), (OK, 200), ping)
                self.assert_logged(lines, r"Name lookup: twin\.corvane\.test: 127\.0\.0\.2, "
                                          r"127\.0\.0\.1 \(tried in this order up to the one "
                                          r"that answered\)")
                self.assert_logged(lines, rf"Connect attempt: 127\.0\.0\.2 port {port}: timed "
                                          r"out after \d+ ms")
                self.assert_logged(lines, rf"Connect attempt: 127\.0\.0\.1 port {port}: "
                                          r"connected after \d+ ms")

            # A resolver that never answers.
            with PrivateNames(names, nameserver=DEAD_RESOLVER) as hosts:
                ping, lines = self.ping(scratch, f"slow.corvane.test:{port}",
                                        lambda scratch: hosts.run(scratch.program),
                                        bound=CONNECT_TIMEOUT, case="a resolver that never answers")
                self.assertEqual(ping.error, OPERATION_TIMEDOUT, ping)
                # The resolver is named: the server was never contacted.
                self.assertEqual(ping.message,
                                 "No answer in time from the resolver for the host name "
                                 "slow.corvane.test of the configuration server at "
                                 f"slow.corvane.test:{port} (within the connect timeout of 2 s, "
                                 "ConfigurationServerConnectTimeout); the configuration server "
                                 "was not contacted: check this machine's name servers")
                self.assert_logged(lines, r"Name lookup: slow\.corvane\.test: no answer from the "
                                          r"system's resolver within the connect timeout of 2 s "
                                          r"\(ConfigurationServerConnectTimeout\)")


if __name__ == "__main__":
    unittest.main()
