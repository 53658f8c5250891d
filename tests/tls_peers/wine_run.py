"""Runs the Windows TLS tests (tls_win32_test.cpp) under wine against servers on this side.

  wine_run.py TEST_PROGRAM.exe

Makes the test PKI with make_certs.sh (with its RSA client keys), starts the HTTPS servers of
peers.py, then runs the program under wine with VOR_TLS_PEERS, VOR_TLS_CA and VOR_TLS_PKI (the
directory of the PKI's files) set; its exit code is the result.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as pki:
        subprocess.run(["sh", os.path.join(HERE, "make_certs.sh"), pki, "rsa"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        servers = {
            "good": ["server.pem", "server.key"],
            "otherhost": ["otherhost.pem", "otherhost.key"],
            "expired": ["expired.pem", "expired.key"],
            "selfsigned": ["selfsigned.pem", "selfsigned.key"],
            "old": ["server.pem", "server.key", "--max-version", "TLSv1_1"],
            "asks": ["server.pem", "server.key", "--client-ca", "ca.pem"],
            "requires": ["server.pem", "server.key", "--client-ca", "ca.pem", "--require-client-cert"],
        }
        processes, ports = [], []
        try:
            for name, args in servers.items():
                args = [os.path.join(pki, a) if a.endswith((".pem", ".key")) else a for a in args]
                p = subprocess.Popen([sys.executable, os.path.join(HERE, "peers.py"), "https"] + args,
                                     stdout=subprocess.PIPE, text=True)
                processes.append(p)
                ports.append("%s=%s" % (name, p.stdout.readline().strip()))
            env = dict(os.environ)
            env["VOR_TLS_PEERS"] = ";".join(ports)
            env["VOR_TLS_CA"] = "Z:" + os.path.join(pki, "ca.pem").replace("/", "\\")
            env["VOR_TLS_PKI"] = "Z:" + pki.replace("/", "\\")
            return subprocess.run(["wine", program, "--gtest_filter=WineTls.*"], env=env).returncode
        finally:
            for p in processes:
                p.terminate()
                p.wait()


if __name__ == "__main__":
    sys.exit(main())
