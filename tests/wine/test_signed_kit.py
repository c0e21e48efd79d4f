"""The Windows kit signed with a packager's certificate: a throwaway root, a
code-signing certificate and a time stamp authority made here with openssl
(the authority answering over HTTP from this process), a tree configured
with them, every program checked with osslsigncode against that root. The
signed programs are the reproducible unsigned ones with a signature added,
and the password is nowhere in the tree or the build's output.

Usage: test_signed_kit.py --source DIR --toolchain FILE --work DIR
(the signed kit is left in WORK/signed/kit and WORK/signed/TevraSetup.exe for
the Wine tests of it)
"""

import argparse
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

ARGS = None
PROGRAMS = ("setup.exe", "uninstall.exe", "uni.exe")
SINGLE = "TevraSetup.exe"
# Spaces and a quote: the password must reach osslsigncode whole.
PASSWORD = "throwaway pass 'word' %d" % os.getpid()
LEAF_EXTENSIONS = """basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
"""
TSA_EXTENSIONS = """basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
"""
TSA_CONFIG = """[ tsa ]
default_tsa = throwaway
[ throwaway ]
serial = {folder}/tsa.serial
signer_cert = {folder}/tsa.pem
certs = {folder}/root.pem
signer_key = {folder}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
ess_cert_id_alg = sha256
"""


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def check(args, **kw):
    done = run(args, **kw)
    if done.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (" ".join(args), done.stdout, done.stderr))
    return done


def make_certificates(folder):
    """A root CA and, issued by it, a code-signing certificate (with its key in
    a PKCS#12 file under PASSWORD) and a time stamp authority's. Returns
    (root.pem, leaf.pfx, password file, the authority's openssl ts config)."""
    os.makedirs(folder)

    def p(name):
        return os.path.join(folder, name)

    files = {"leaf.ext": LEAF_EXTENSIONS, "tsa.ext": TSA_EXTENSIONS, "password": PASSWORD + "\n",
             "tsa.serial": "01\n", "tsa.cnf": TSA_CONFIG.format(folder=folder)}
    for name, text in files.items():
        with open(p(name), "w") as f:
            f.write(text)
    check(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("root.key"),
           "-out", p("root.pem"), "-days", "2", "-subj", "/CN=Tevra Throwaway Root",
           "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    for name, subject in (("leaf", "Tevra Throwaway Publisher"), ("tsa", "Tevra Throwaway Time Stamps")):
        check(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p(name + ".key"),
               "-out", p(name + ".csr"), "-subj", "/CN=" + subject])
        check(["openssl", "x509", "-req", "-in", p(name + ".csr"), "-CA", p("root.pem"), "-CAkey", p("root.key"),
               "-CAcreateserial", "-out", p(name + ".pem"), "-days", "2", "-extfile", p(name + ".ext")])
    check(["openssl", "pkcs12", "-export", "-inkey", p("leaf.key"), "-in", p("leaf.pem"), "-out", p("leaf.pfx"),
           "-passout", "file:" + p("password")])
    for key in ("root.key", "leaf.key"):
        os.remove(p(key))
    return p("root.pem"), p("leaf.pfx"), p("password"), p("tsa.cnf")


def serve_time_stamps(config):
    """An RFC 3161 time stamp authority on a free local port, answering with
    openssl ts; returns the server, whose URL is http://127.0.0.1:<port>/."""

    class Authority(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers["Content-Length"]))
            with tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, "query"), "wb") as f:
                    f.write(query)
                check(["openssl", "ts", "-reply", "-config", config, "-queryfile", os.path.join(folder, "query"),
                       "-out", os.path.join(folder, "reply")])
                with open(os.path.join(folder, "reply"), "rb") as f:
                    reply = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Authority)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def build_kit(tree, *options):
    """Configures and builds the kit target of a Windows tree; its output,
    with every command the build ran."""
    configured = check(["cmake", "-S", ARGS.source, "-B", tree, "-DCMAKE_TOOLCHAIN_FILE=" + ARGS.toolchain]
                       + list(options))
    built = check(["cmake", "--build", tree, "--target", "kit", "--verbose", "-j2"])
    return configured.stdout + configured.stderr + built.stdout + built.stderr


def verify(path, root):
    return run(["osslsigncode", "verify", "-CAfile", root, "-TSA-CAfile", root, "-in", path])


def verifies(done):
    """Whether a verify of a time-stamped program found both the signature and
    its time stamp good. osslsigncode ends well with a broken time stamp while
    the certificate is valid, saying only that the time stamp failed."""
    return (done.returncode == 0 and "Signature verification: ok" in done.stdout
            and "Timestamp Server Signature verification: ok" in done.stdout)


def pe_fields(data):
    """Offsets of the PE checksum, and the certificate table's offset and size."""
    optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
    table, size = struct.unpack_from("<II", data, optional + 96 + 4 * 8)
    return optional + 64, table, size


class SignedKitTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        cls.root, pfx, password, tsa = make_certificates(os.path.join(ARGS.work, "certificates"))
        cls.authority = serve_time_stamps(tsa)
        url = "http://127.0.0.1:%d/" % cls.authority.server_address[1]
        cls.signed = os.path.join(ARGS.work, "signed")
        cls.unsigned = os.path.join(ARGS.work, "unsigned")
        cls.signed_output = build_kit(cls.signed, "-DTEVRA_SIGN_PFX=" + pfx, "-DTEVRA_SIGN_PASSWORD_FILE=" + password,
                                      "-DTEVRA_SIGN_TIMESTAMP_URL=" + url)
        cls.unsigned_output = build_kit(cls.unsigned)

    @classmethod
    def tearDownClass(cls):
        cls.authority.shutdown()
        cls.authority.server_close()

    def read(self, *path):
        with open(os.path.join(*path), "rb") as f:
            return f.read()

    def signed_files(self):
        """Every signed program: the kit's, and the single setup file, which
        carries them signed."""
        return [os.path.join(self.signed, "kit", p) for p in PROGRAMS] + [os.path.join(self.signed, SINGLE)]

    def test_every_program_verifies_against_the_root_and_only_against_it(self):
        for path in self.signed_files():
            program = os.path.basename(path)
            done = verify(path, self.root)
            self.assertTrue(verifies(done), program + ":\n" + done.stdout + done.stderr)
            self.assertIn("Message digest algorithm  : SHA256", done.stdout, program)
            self.assertIn("Subject: /CN=Tevra Throwaway Publisher", done.stdout, program)
            # The system's roots do not know the throwaway one.
            self.assertNotEqual(0, run(["osslsigncode", "verify", "-in", path]).returncode, program)
        # The unsigned build's programs have no signature to verify.
        for path in [os.path.join(self.unsigned, "kit", p) for p in PROGRAMS] + [os.path.join(self.unsigned, SINGLE)]:
            self.assertNotEqual(0, verify(path, self.root).returncode, path)

    def test_one_changed_byte_fails_verification(self):
        for signed in self.signed_files():
            program = os.path.basename(signed)
            data = self.read(signed)
            checksum, table, size = pe_fields(data)
            # The DER signature inside the table; the table pads it to 8 bytes.
            der = data[table + 8:]
            length = der[1] & 0x7F
            der_size = (2 + length + int.from_bytes(der[2:2 + length], "big")) if der[1] & 0x80 else 2 + der[1]
            # Authenticode leaves out of its digest the PE checksum and the
            # table's padding after the signature (Windows too, unless its
            # padding check is on): a byte there changes nothing. Every other
            # byte counts: the headers, every section, what follows them,
            # the table's header and the signature itself.
            positions = {0, 0x3F, 0x80, checksum - 1, checksum + 4, table - 1, table, table + 4,
                         table + 8, table + 8 + der_size // 2, table + 8 + der_size - 1}
            positions |= {len(data) * k // 16 for k in range(16)}
            positions -= set(range(checksum, checksum + 4)) | set(range(table + 8 + der_size, table + size))
            for position in sorted(positions):
                changed = bytearray(data)
                changed[position] ^= 0x01
                path = os.path.join(ARGS.work, "changed.exe")
                with open(path, "wb") as f:
                    f.write(changed)
                self.assertFalse(verifies(verify(path, self.root)),
                                 "%s verifies with byte %d changed" % (program, position))
            self.assertLess(size - 8 - der_size, 8, "the table pads the signature to 8 bytes, no more")
            self.assertEqual(bytes(size - 8 - der_size), data[table + 8 + der_size:table + size])

    def test_the_signature_is_all_that_differs_from_the_reproducible_program(self):
        for program in PROGRAMS:
            # The tree keeps its own unsigned programs: the reproducible bytes.
            self.assertEqual(self.read(self.unsigned, "kit", program), self.read(self.signed, "unsigned", program),
                             program)
        # The single file's unsigned bytes are its own: it carries the signed
        # programs.
        for signed in self.signed_files():
            program = os.path.basename(signed)
            unsigned = os.path.join(self.signed, "unsigned", program)
            # The unsigned program (for the kit's, another build's too) with
            # this signature attached is the signed program, byte for byte.
            signature = os.path.join(ARGS.work, program + ".p7")
            attached = os.path.join(ARGS.work, program + ".attached")
            for path in (signature, attached):
                if os.path.exists(path):
                    os.remove(path)
            check(["osslsigncode", "extract-signature", "-in", signed, "-out", signature])
            check(["osslsigncode", "attach-signature", "-sigin", signature, "-CAfile", self.root,
                   "-in", unsigned, "-out", attached])
            self.assertEqual(self.read(signed), self.read(attached), program)
            # Without its signature, the program is the reproducible one again,
            # but for the zeros that align the signature to 8 bytes and the
            # PE checksum that counts them.
            removed = os.path.join(ARGS.work, program + ".removed")
            if os.path.exists(removed):
                os.remove(removed)
            check(["osslsigncode", "remove-signature", "-in", signed, "-out", removed])
            original, back = self.read(unsigned), self.read(removed)
            checksum = pe_fields(original)[0]
            self.assertEqual(bytes((-len(original)) % 8), back[len(original):], program)
            self.assertEqual(original[:checksum] + original[checksum + 4:],
                             back[:checksum] + back[checksum + 4:len(original)], program)

    def test_the_password_is_nowhere_in_the_tree_or_the_output(self):
        self.assertNotIn(PASSWORD, self.signed_output)
        secret = PASSWORD.encode()
        for folder, _, files in os.walk(self.signed):
            for name in files:
                self.assertNotIn(secret, self.read(folder, name), os.path.join(folder, name))

    def test_each_build_says_once_whether_it_signed(self):
        self.assertEqual(1, self.unsigned_output.count("programs unsigned"), self.unsigned_output)
        self.assertEqual(0, self.signed_output.count("unsigned ("), self.signed_output)
        self.assertEqual(1, self.signed_output.count("programs signed with"), self.signed_output)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("source", "toolchain", "work"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.work = os.path.abspath(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
