"""The configuration server's certificate, trusted on first use and pinned in
config/ConfigurationServer.PEM, end to end against local servers."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from connect_proxy import ConnectProxy
from harness import (CERTIFICATE_FILE, OK, PEER_FAILED_VERIFICATION, REPORT_PRINTED,
                     SSL_CACERT_BADFILE, SSL_PINNEDPUBKEYNOTMATCH, TOKEN, WINDOWS, WRITE_ERROR,
                     ConfigServer, ScratchInstall, child_environment, install_config, key_pin,
                     leftovers, make_certificate, not_under_wine, nothing_arrived,
                     parameter_lines, report, report_message)


def read(path):
    with open(path, "rb") as data:
        return data.read()


def no_request(server, wait=0.5):
    """True when the server recorded no request (waits a little for late events)."""
    return not server.wait_for(lambda s: s.requests(), timeout=wait)


def public_key(certificate):
    """The public key of a PEM certificate file, as openssl prints it."""
    return subprocess.run(["openssl", "x509", "-pubkey", "-noout", "-in", certificate],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                          check=True).stdout


class PinningTestCase(unittest.TestCase):
    def setUp(self):
        if not shutil.which("openssl"):
            self.skipTest("the openssl command is not installed")
        self.folder = tempfile.mkdtemp(prefix="corvane-e2e-pinning-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def ping(self, scratch, server, **run):
        """Writes install_config.txt for server, runs the program and returns the report
        after the checks that hold for every run."""
        scratch.write_install_config(install_config(server.address.encode()))
        status, out, err = scratch.run(**run)
        self.assertEqual((status, err), (REPORT_PRINTED, b""), out)
        self.assertEqual(leftovers(scratch), [], "a temporary certificate file stayed behind")
        self.assertNotIn(TOKEN, scratch.read_log())
        return out

    def certificate(self, scratch):
        return scratch.path(CERTIFICATE_FILE)


class TrustOnFirstUseTest(PinningTestCase):
    """The first 2xx answer pins the server's certificate; later pings need its key."""

    def test_first_ping_pins_and_the_second_passes(self):
        # Also in an installation folder whose name is not ASCII: the pinned certificate
        # and the log land in it.
        for place in (None, "moved/agent-é"):
            with self.subTest(place=place), ConfigServer() as server, \
                    ScratchInstall() as scratch:
                if place:
                    scratch.relocate(place)
                lines = parameter_lines(server.address.encode())
                self.assertEqual(self.ping(scratch, server), report(lines, False, True, 200, OK))
                pinned = self.certificate(scratch)
                self.assertEqual(public_key(pinned), public_key(server.cert),
                                 "the pinned file does not hold the server's key")
                if not WINDOWS:  # the group's members read it; others get nothing
                    self.assertEqual(os.stat(pinned).st_mode & 0o777, 0o640)
                saved = read(pinned)
                self.assertEqual(self.ping(scratch, server), report(lines, True, True, 200, OK))
                self.assertEqual(read(pinned), saved, "a pinned certificate was rewritten")
                self.assertEqual(len(server.requests()), 2)
                self.assertNotEqual(scratch.read_log(), b"", "no log in the installation")

    def test_temporary_file_of_an_interrupted_run_is_removed(self):
        # A run ended while it wrote the certificate leaves its temporary file behind; the
        # next run removes such files, and nothing but files of their naming pattern.
        # The writer's names: six letters or digits after the dot on Linux, "<process
        # id>-<attempt>.tmp" on Windows.
        if WINDOWS:
            interrupted = ["1234-0.tmp", "99-17.tmp"]
            others, folder = ["bak", "12-x.tmp", "1234-0.tmp.bak", "-0.tmp"], "5-5.tmp"
        else:
            interrupted = ["a1B2c3", "ZZZZZZ"]
            others, folder = ["bak", "a1B2c3d", "a-B2c3"], "f01der"
        interrupted = ["ConfigurationServer.PEM." + name for name in interrupted]
        others = ["ConfigurationServer.PEM." + name for name in others]
        others.append("Other.PEM." + interrupted[0].split(".PEM.")[1])
        folder = "ConfigurationServer.PEM." + folder
        with ConfigServer() as server, ScratchInstall() as scratch:
            for name in interrupted + others:
                scratch.write_file("config/" + name, b"-----BEGIN CERTIFICATE-----\n")
            os.mkdir(scratch.path("config/" + folder))
            scratch.write_install_config(install_config(server.address.encode()))
            status, out, err = scratch.run()
            self.assertEqual((status, err), (REPORT_PRINTED, b""), out)
            left = sorted(name for name in os.listdir(scratch.config) if ".PEM." in name)
            self.assertEqual(left, sorted(others + [folder]))

    def test_another_key_is_refused_and_the_pin_kept(self):
        with ScratchInstall() as scratch:
            with ConfigServer() as first:
                self.ping(scratch, first)
            saved = read(self.certificate(scratch))
            # A fresh certificate for the same names, as after a key change or an
            # impostor on the server's address.
            with ConfigServer() as second:
                self.assertNotEqual(public_key(second.cert), public_key(self.certificate(scratch)))
                message = report_message(self, self.ping(scratch, second),
                                         parameter_lines(second.address.encode()), True, True, 0,
                                         SSL_PINNEDPUBKEYNOTMATCH)
                presented, pinned = key_pin(second.cert), key_pin(self.certificate(scratch))
                # The full path, and who may remove the file from the sticky config/.
                self.assertRegex(message, "^" + re.escape(
                    f"The configuration server at {second.address} presents key "
                    f"{presented[:20]}..., not the key {pinned[:20]}... pinned in "
                    f"{CERTIFICATE_FILE}; compare the presented key with the server's owner, "
                    "then remove ") + r".+[/\\]config[/\\]ConfigurationServer\.PEM "
                    r"\(as (root|an administrator)\) to pin again$")
                # The log has room for the whole keys and the names of the certificate.
                self.assertIn(f"ERROR [Ardentis.Connection] Pin mismatch: the server presents key "
                              f"{presented} (subject CN=localhost, issuer CN=localhost) but "
                              f"{CERTIFICATE_FILE} pins {pinned}. Compare the presented key with "
                              f"the server's owner; if it is theirs, remove {CERTIFICATE_FILE} to "
                              f"pin it at the next ping".encode(), scratch.read_log())
                self.assertTrue(no_request(second), "the token went to a server with another key")
            self.assertEqual(read(self.certificate(scratch)), saved)

    def test_preseeded_certificate(self):
        with ConfigServer() as server, ScratchInstall() as scratch:
            shutil.copyfile(server.cert, self.certificate(scratch))
            saved = read(self.certificate(scratch))
            out = self.ping(scratch, server)
            self.assertEqual(out, report(parameter_lines(server.address.encode()), True, True,
                                         200, OK))
            self.assertEqual(read(self.certificate(scratch)), saved)

    def test_first_contact_needs_the_dialled_name(self):
        cert, key = make_certificate(self.folder, "other.example",
                                     subject_alt_name="DNS:other.example")
        with ConfigServer(cert=cert, key=key) as server, ScratchInstall() as scratch:
            message = report_message(self, self.ping(scratch, server),
                                     parameter_lines(server.address.encode()), False, False, 0,
                                     PEER_FAILED_VERIFICATION)
            self.assertIn(server.address, message)
            self.assertFalse(os.path.lexists(self.certificate(scratch)))
            self.assertTrue(no_request(server),
                            "the token went to a server whose certificate names another host")

    def test_worthless_certificates_are_refused_on_first_contact(self):
        cases = {
            "expired": ({"validity": ("20200101000000Z", "20200201000000Z")},
                        "it expired on 2020-02-01"),
            "not yet valid": ({"validity": ("20400101000000Z", "20410101000000Z")},
                              "it is not valid before 2040-01-01"),
            "short RSA key": ({"key": "rsa:1024"}, "its RSA key has 1024 bits, fewer than 2048"),
            "SHA-1": ({"digest": "sha1"},
                      "it is signed with SHA1, a digest whose signatures can be forged"),
            # Pinned, it would be refused at every later run.
            "too large to pin": ({"common_name": "large.localhost", "subject_alt_name":
                                  "IP:127.0.0.1," + ",".join(f"DNS:name{n}.corvane.test"
                                                             for n in range(3000))},
                                 "its PEM form is larger than 64 KiB, more than the pinned "
                                 "certificate file may hold"),
        }
        for name, (options, why) in cases.items():
            cert, key = make_certificate(self.folder, **options)
            with self.subTest(name), ConfigServer(cert=cert, key=key) as server, \
                    ScratchInstall() as scratch:
                message = report_message(self, self.ping(scratch, server),
                                         parameter_lines(server.address.encode()), False, False,
                                         0, PEER_FAILED_VERIFICATION)
                self.assertEqual(message, f"The certificate of the configuration server at "
                                          f"{server.address} is refused on first contact: {why}; "
                                          f"nothing was sent and nothing pinned")
                self.assertFalse(os.path.lexists(self.certificate(scratch)))
                self.assertTrue(no_request(server), "the token went to a worthless certificate")
        # The minimum RSA key passes.
        cert, key = make_certificate(self.folder, key="rsa:2048")
        with ConfigServer(cert=cert, key=key) as server, ScratchInstall() as scratch:
            self.assertEqual(self.ping(scratch, server),
                             report(parameter_lines(server.address.encode()), False, True, 200, OK))

    def test_first_contact_through_a_proxy_is_logged(self):
        with ConfigServer() as server, ScratchInstall() as scratch, ConnectProxy() as proxy:
            env = child_environment()
            env["https_proxy"] = f"http://agent:pr0xy-s3cret@127.0.0.1:{proxy.port}"
            self.assertEqual(self.ping(scratch, server, env=env),
                             report(parameter_lines(server.address.encode()), False, True, 200, OK))
            self.assertEqual(proxy.tunnels, [server.address])
            log = scratch.read_log()
            self.assertIn(b"taken over the proxy http://127.0.0.1:%d/, and pinning it" % proxy.port,
                          log)
            self.assertNotIn(b"pr0xy-s3cret", log)

    # Once pinned, the key is the identity: the names in the certificate no longer matter.
    def test_pinned_key_needs_no_name(self):
        cert, key = make_certificate(self.folder, "other.example",
                                     subject_alt_name="DNS:other.example")
        with ConfigServer(cert=cert, key=key) as server, ScratchInstall() as scratch:
            shutil.copyfile(cert, self.certificate(scratch))
            out = self.ping(scratch, server)
            self.assertEqual(out, report(parameter_lines(server.address.encode()), True, True,
                                         200, OK))


class UnusablePinTest(PinningTestCase):
    """A certificate file that cannot be used stops the ping before anything is sent
    and is left as it is."""

    def test_unusable_files(self):
        with ConfigServer() as server:
            good = read(server.cert)
            cases = {
                "empty": b"",
                "truncated": good[:len(good) // 2],
                "garbage": b"\x00\x89PNG garbage\xff\r\n",
                "key, not certificate": read(server.key),
            }
            for name, content in cases.items():
                with self.subTest(name), ScratchInstall() as scratch:
                    scratch.write_file(CERTIFICATE_FILE, content)
                    message = report_message(self, self.ping(scratch, server),
                                             parameter_lines(server.address.encode()), True,
                                             True, 0, SSL_CACERT_BADFILE)
                    self.assertIn(CERTIFICATE_FILE, message)
                    self.assertEqual(read(self.certificate(scratch)), content)
            self.assertTrue(nothing_arrived(server), "a ping went out without a usable pin")


    def test_links_at_the_certificate_path(self):
        # A link that leads nowhere still takes the name: it must not read as "no
        # certificate yet", or every run would trust whoever answers.
        links = {"dangling": "missing.pem", "loop": "ConfigurationServer.PEM"}
        if WINDOWS:
            # wine shows a Windows program a Unix link that leads nowhere as no file at
            # all; Windows' own links are reparse points, whose attributes the query reads.
            del links["dangling"]
        with ConfigServer() as server:
            for name, target in links.items():
                with self.subTest(name), ScratchInstall() as scratch:
                    os.symlink(target, self.certificate(scratch))
                    # The report's before and after follow the link, as they always did.
                    message = report_message(self, self.ping(scratch, server),
                                             parameter_lines(server.address.encode()), False,
                                             False, 0, SSL_CACERT_BADFILE)
                    self.assertEqual(message, f"{CERTIFICATE_FILE} cannot be used: it cannot be "
                                              f"read (not a regular file, no access, or being "
                                              f"written); replace it with the configuration "
                                              f"server's certificate in PEM form, or delete it "
                                              f"so that the next ping trusts the server")
                    self.assertEqual(os.readlink(self.certificate(scratch)), target)
            self.assertTrue(nothing_arrived(server), "a ping went out past a link at the pin")


@unittest.skipUnless(os.environ.get("CORVANE_RENEGOTIATING_SERVER"), "no renegotiating server")
class RenegotiationTest(PinningTestCase):
    """A server that offers a second certificate by renegotiating after the request never
    gets it pinned: the client refuses to renegotiate."""

    def test_second_certificate_is_never_pinned(self):
        first, first_key = make_certificate(self.folder)
        second, second_key = make_certificate(self.folder, common_name="second")
        port_file = os.path.join(self.folder, "port")
        with open(os.path.join(self.folder, "server.out"), "wb") as out, ScratchInstall() as scratch:
            server = subprocess.Popen(
                [os.environ["CORVANE_RENEGOTIATING_SERVER"], first, first_key, second,
                 second_key, port_file], stdin=subprocess.DEVNULL, stdout=out, stderr=out)
            try:
                for _ in range(200):
                    if os.path.exists(port_file) and read(port_file):
                        break
                    time.sleep(0.05)
                address = b"127.0.0.1:" + read(port_file)
                scratch.write_install_config(install_config(address))
                status, report_out, err = scratch.run()
            finally:
                server.kill()
                server.wait(timeout=10)
            self.assertEqual((status, err), (REPORT_PRINTED, b""), report_out)
            self.assertNotIn(b"renegotiated", read(out.name))
            pinned = self.certificate(scratch)
            if os.path.lexists(pinned):
                self.assertEqual(public_key(pinned), public_key(first))


class UnwritableConfigFolderTest(PinningTestCase):
    """A run that may not write config/ never sends the token on first contact: it could
    not keep the certificate it trusted, and would trust whoever answers every time. Once
    a pin is there, the same run needs no write access."""

    @not_under_wine("the wine prefix belongs to one user, and Windows has no mode bits")
    def test_read_only_config_folder(self):
        with ConfigServer() as server, ScratchInstall() as scratch:
            scratch.write_install_config(install_config(server.address.encode()))
            run_as = self.unprivileged_user(scratch)
            lines = parameter_lines(server.address.encode())

            def run():
                os.chmod(scratch.config, 0o555)
                try:
                    return subprocess.run([scratch.program], stdin=subprocess.DEVNULL,
                                          capture_output=True, timeout=20,
                                          env=child_environment(), check=False, **run_as)
                except PermissionError as error:  # a parent of the temporary folder is closed
                    self.skipTest(f"the user nobody cannot start {scratch.program}: {error}")
                finally:
                    os.chmod(scratch.config, 0o755)

            done = run()
            self.assertEqual((done.returncode, done.stderr), (REPORT_PRINTED, b""), done.stdout)
            self.assertEqual(done.stdout, report(
                lines, False, False, 0, WRITE_ERROR,
                b"config/ConfigurationServer.PEM cannot be written (cannot create a temporary "
                b"file beside it: Permission denied), so the server's certificate could not "
                b"be pinned on first contact and nothing was sent; run the check as a member "
                b"of the agent's group, or put the configuration server's certificate there "
                b"in PEM form"))
            self.assertTrue(nothing_arrived(server), "the token went out on an unkept contact")
            self.assertFalse(os.path.lexists(self.certificate(scratch)))
            self.assertEqual(leftovers(scratch), [])

            # Pre-seeded, the same unprivileged run passes on the read-only folder.
            shutil.copyfile(server.cert, self.certificate(scratch))
            done = run()
            self.assertEqual((done.returncode, done.stderr, done.stdout),
                             (REPORT_PRINTED, b"", report(lines, True, True, 200, OK)))
            self.assertEqual(len(server.requests()), 1)

    def unprivileged_user(self, scratch):
        """subprocess arguments that make the run unprivileged. Root ignores folder
        permissions, so as root the run drops to the user nobody, who is given the
        scratch installation."""
        if os.geteuid() != 0:
            return {}
        try:
            import pwd
            nobody = pwd.getpwnam("nobody")
        except (ImportError, KeyError):
            self.skipTest("running as root and there is no user 'nobody' to run as")
        for folder, _, files in os.walk(scratch.folder):
            for name in [folder, *(os.path.join(folder, f) for f in files)]:
                os.lchown(name, nobody.pw_uid, nobody.pw_gid)
        return {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}


if __name__ == "__main__":
    unittest.main()
