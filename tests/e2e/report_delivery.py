#!/usr/bin/env python3
"""Progress reports between the phone and the school on a slow or absent network.

Each row of ROWS is one case: the app run headless by driver scripts, one run after another on
one data folder, against a real tavrosk-school with a fresh demo database behind a small proxy
that can hold the service's connections back, refuse them, or stop listening. After the runs the
row checks what the school stored (through its own download form) and how many uploads it
stored, and reads the profile file back with the profile peer.

    report_delivery.py APP SCHOOL [ROW...]      (no ROW: every row)
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "profiles")
UPLOAD = "/vorna_app/pelmar/save_data_zb.php"
DOWNLOAD = "/vorna_app/pelmar/load_user2_zb.php"
TOKEN = "tvk-demo-r12"
STUDENT = ["--matricula", "12345", "--email", "ana@example.edu", "--name", "Ana", "--course", "Kids-1"]
PROFILE = "userZB04_12345.dat"
MARKER = "unsent_12345.report"
CREDENTIAL = "credencial_12345.key"
QUIT_WAIT_S = 3

# Script pieces. The profile fixture holds games_tempoH 33; each game below adds 3 seconds.
PICK = """until scene select_users 10
press name:user0
until scene menu
press path:Canvas/BtnJogos
until scene menu_jogos
"""
GAME = """press path:Canvas/BtnJogo8
until scene jogo8
press path:Canvas/Introducao/Comecar
press path:Canvas/Jogo/Tela1/True
press path:Canvas/Proximo
press path:Canvas/Jogo/Tela2/False
press path:Canvas/Proximo
press path:Canvas/Jogo/Tela3/True
press path:Canvas/Proximo
press path:Canvas/Jogo/Tela4/False
press path:Canvas/Proximo
wait 3
press path:Canvas/Jogo/Tela5/True
press path:Canvas/Proximo
"""
BACK_TO_GAMES = """back
until scene menu_jogos
"""
TO_SETTINGS = """back
until scene menu
call menu.gotoSettings
until scene settings
"""
DELIVERED = """until log "<pelmar>Relatório entregue: 12345" 30
expect nofile unsent_12345.report
"""
SIGN_IN = """until scene select_users 10
press path:Canvas/BtnOutro
until scene login_intro
press path:Canvas/tela_inicial/BtnMatricula
until scene login
until hidden path:Loading
choose @login.DDUF 4
choose @login.DDCidade 2
choose @login.DDUnidade 1
press @login.OKButton
type @login.matricula 12345
press path:Canvas/tela2/FormMatricula/BtnEntrar
until scene menu
"""

# A row: its steps in order.
#   ("service", mode)         the proxy: "up", "down", ("hold", S) each connection S seconds then
#                             forward, ("hold", None) until the next mode (then dropped),
#                             ("refuse", N) close the next N connections at once, then forward
#   ("run", SCRIPT[, LOGGED]) one run of the app; every expect must hold, and the app's log
#                             must contain each text of LOGGED
#   ("school", N, TEMPO_H)    the school stored N uploads in this row, and holds games_tempo_h
#                             TEMPO_H (None: no report)
#   ("profile", TEMPO_H)      the profile peer reads games_tempoH TEMPO_H in the profile file
#   ("marker",)               the profile's report is marked undelivered, as a run that was cut
#                             off before the school answered leaves it
ROWS = {
    # A report an earlier run left undelivered goes at the next start, once: a second start has
    # nothing left to send.
    "undelivered_report_at_start": [
        ("service", "up"),
        ("marker",),
        ("run", "until scene select_users 10\n" + DELIVERED, ["<pelmar>Reenviando relatório pendente: 12345"]),
        ("school", 1, 33),
        ("run", "until scene select_users 10\nwait 2\nexpect nolog Reenviando\n"),
        ("school", 1, 33),
    ],
    # The upload after a game is refused; a minute later, in the same run, it goes again and
    # arrives, without a save or a restart.
    "resent_a_minute_after_failure": [
        ("service", ("refuse", 1)),
        ("run", PICK + GAME + 'until log "<pelmar>Relatório não entregue, fica pendente: 12345" 10\n'
         + "wait 45\nexpect file unsent_12345.report\nexpect nolog Reenviando\n" + DELIVERED,
         ["<pelmar>Relatório pendente vai de novo em 60 s: 12345", "<pelmar>Reenviando relatório pendente: 12345"]),
        ("school", 1, 36),
        ("profile", 36),
    ],
    # The back key 0.3 s after the end, on a service that holds each connection for 1.5 s: the
    # upload goes on in the games menu.
    "back_key_after_game_end": [
        ("service", ("hold", 1.5)),
        ("run", PICK + GAME + "wait 0.3\n" + BACK_TO_GAMES + "expect file unsent_12345.report\n" + DELIVERED),
        ("school", 1, 36),
        ("profile", 36),
    ],
    # Three games with the service stopped: the next start sends the latest report, once.
    "three_games_offline_then_back": [
        ("service", "down"),
        ("run", PICK + GAME + BACK_TO_GAMES + GAME + BACK_TO_GAMES + GAME + "expect file unsent_12345.report\n",
         ["<pelmar>Relatório não entregue, fica pendente: 12345"]),
        ("school", 0, None),
        ("service", "up"),
        ("run", "until scene select_users 10\n" + DELIVERED, ["<pelmar>Reenviando relatório pendente: 12345"]),
        ("school", 1, 42),
        ("profile", 42),
    ],
    # The school holds an older report; newer progress made offline, then a log-out. At the next
    # start the resend fails, so the sign-in finds the report undelivered: it goes first, and the
    # download brings back the newer progress.
    "sign_in_with_undelivered_report": [
        ("service", "up"),
        ("run", PICK + GAME + DELIVERED),
        ("school", 1, 36),
        ("service", "down"),
        ("run", PICK + GAME + "expect file unsent_12345.report\n" + BACK_TO_GAMES + TO_SETTINGS
         + "press path:Canvas/BtnSair\nuntil scene intro\nexpect file unsent_12345.report\n"),
        ("school", 1, 36),
        ("service", ("refuse", 1)),
        ("run", SIGN_IN + "expect model games_tempoH 39\nexpect nofile unsent_12345.report\n",
         ["<pelmar>Enviando o relatório pendente antes de buscar o da escola: 12345"]),
        ("school", 2, 39),
        ("profile", 39),
    ],
    # The app quits while the upload is held: the quit waits a few seconds, the report stays
    # undelivered, and the next start sends it.
    "quit_during_upload": [
        ("service", ("hold", None)),
        ("run", PICK + GAME + "expect file unsent_12345.report\n",
         ["<pelmar>Saindo com 1 relatório(s) não entregue(s), ficam pendentes"]),
        ("school", 0, None),
        ("service", "up"),
        ("run", "until scene select_users 10\n" + DELIVERED),
        ("school", 1, 36),
        ("profile", 36),
    ],
    # Deleting the profile deletes its marker: nothing is sent for it at the next start.
    "deleted_profile_marker": [
        ("service", "down"),
        ("run", PICK + GAME + "expect file unsent_12345.report\n" + BACK_TO_GAMES + TO_SETTINGS
         + "press path:Canvas/BtnExcluir\ndialog Yes\nuntil scene intro\n"
         "expect nofile unsent_12345.report\nexpect nofile userZB04_12345.dat\n"),
        ("service", "up"),
        ("run", "until scene login_intro 10\nexpect nolog Reenviando\n"),
        ("school", 0, None),
    ],
}


def clean_env():
    return {k: v for k, v in os.environ.items()
            if not k.startswith("TAVROSK_") or k.startswith(("TAVROSK_TEST_", "TAVROSK_CI_"))}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Proxy:
    """The network between the app and the school, on a port of its own."""

    def __init__(self, upstream):
        self.upstream = upstream
        self.port = free_port()
        self.lock = threading.Lock()
        self.mode = 0  # grows at each change: a connection held "until the next mode" ends then
        self.hold = 0.0
        self.refuse = 0
        self.listener = None
        self.stopping = False

    def set(self, mode):
        with self.lock:
            self.mode += 1
            self.hold, self.refuse = 0.0, 0
            if mode == "down":
                if self.listener:
                    self.listener.close()
                    self.listener = None
                return
            if isinstance(mode, tuple) and mode[0] == "hold":
                self.hold = mode[1]
            elif isinstance(mode, tuple) and mode[0] == "refuse":
                self.refuse = mode[1]
            if not self.listener:
                sock = socket.socket()
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                sock.bind(("127.0.0.1", self.port))
                sock.listen(16)
                sock.settimeout(0.05)
                self.listener = sock
                threading.Thread(target=self.accept, args=(sock,), daemon=True).start()

    def stop(self):
        self.set("down")

    def accept(self, sock):
        while True:
            with self.lock:
                if self.listener is not sock:
                    return
            try:
                client, _ = sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self.lock:
                mode, hold = self.mode, self.hold
                refused = self.refuse > 0
                self.refuse -= refused
            if refused:
                client.close()
                continue
            threading.Thread(target=self.serve, args=(client, mode, hold), daemon=True).start()

    def serve(self, client, mode, hold):
        until = None if hold is None else time.monotonic() + hold
        while until is None or time.monotonic() < until:
            with self.lock:
                if self.mode != mode:
                    if hold is None:  # held until now: dropped, as a lost network would
                        client.close()
                        return
                    break
            time.sleep(0.02)
        try:
            upstream = socket.create_connection(("127.0.0.1", self.upstream))
        except OSError:
            client.close()
            return

        def pipe(src, dst):
            try:
                while data := src.recv(65536):
                    dst.sendall(data)
            except OSError:
                pass
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        there = threading.Thread(target=pipe, args=(client, upstream), daemon=True)
        there.start()
        pipe(upstream, client)
        there.join()
        client.close()
        upstream.close()


class School:
    def __init__(self, binary, work):
        self.db = "sqlite:" + os.path.join(work, "school.db")
        self.log = os.path.join(work, "school.log")
        env = clean_env()
        subprocess.run([binary, "seed-demo", "--db", self.db], check=True, env=env, stdout=subprocess.DEVNULL)
        subprocess.run([binary, "add-student", "--db", self.db, *STUDENT], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        self.process = subprocess.Popen([binary, "serve", "--db", self.db, "--listen", "127.0.0.1:0"],
                                        env=env, stdout=subprocess.PIPE, stderr=open(self.log, "w"), text=True)
        line = self.process.stdout.readline()
        if "listening on" not in line:
            raise RuntimeError("the school did not start: " + line)
        self.port = int(line.strip().rsplit(":", 1)[1])

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    def stored_uploads(self):
        count = 0
        with open(self.log) as log:
            for line in log:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue
                count += entry.get("path") == UPLOAD and entry.get("outcome") == "stored"
        return count

    def report(self, data):
        fields = {"myform_hash": TOKEN, "app_id": "8", "matricula": "12345", "email": "ana@example.edu"}
        # Once the student signed in on the phone, her report is read only with its credential.
        credential = os.path.join(data, CREDENTIAL)
        if os.path.exists(credential):
            with open(credential) as f:
                fields["credencial"] = f.read()
        form = urllib.parse.urlencode(fields).encode()
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}{DOWNLOAD}", form, timeout=10) as reply:
            rows = json.loads(reply.read().decode())
        return rows[0] if rows and rows[0] else None


def run_row(name, steps, app, school_binary):
    work = tempfile.mkdtemp(prefix="tavrosk-delivery-")
    data = os.path.join(work, "data")
    os.makedirs(data)
    shutil.copy(os.path.join(FIXTURES, "student.dat"), os.path.join(data, PROFILE))
    school = School(school_binary, work)
    proxy = Proxy(school.port)
    failures = []
    try:
        for number, step in enumerate(steps, 1):
            where = f"{name} step {number} ({step[0]})"
            if step[0] == "service":
                proxy.set(step[1])
            elif step[0] == "run":
                log = os.path.join(work, f"app{number}.log")
                script = os.path.join(work, f"run{number}.script")
                with open(script, "w") as f:
                    f.write(step[1])
                started = time.monotonic()
                done = subprocess.run([app, "--headless", "--script", script, "--data-dir", data, "--log", log,
                                       "--service-url", f"http://127.0.0.1:{proxy.port}"],
                                      env=clean_env(), capture_output=True, text=True, timeout=180)
                took = time.monotonic() - started
                logged = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
                if done.returncode != 0:
                    failures.append(f"{where}: the driver exited {done.returncode}:\n{done.stdout}{done.stderr}"
                                    + "\n--- app log (last 40 lines) ---\n" + "\n".join(logged.splitlines()[-40:]))
                    break
                for text in (step[2] if len(step) > 2 else []):
                    if text not in logged:
                        failures.append(f"{where}: the app's log lacks {text!r}")
                if took > QUIT_WAIT_S + 30:
                    failures.append(f"{where}: the run took {took:.1f} s; the quit waits only {QUIT_WAIT_S} s")
            elif step[0] == "marker":
                with open(os.path.join(data, MARKER), "w") as f:
                    f.write("12345\n")
            elif step[0] == "school":
                _, uploads, tempo_h = step
                report = school.report(data)
                held = None if report is None else int(report["games_tempo_h"])
                if school.stored_uploads() != uploads:
                    failures.append(f"{where}: the school stored {school.stored_uploads()} uploads, not {uploads}")
                if held != tempo_h:
                    failures.append(f"{where}: the school holds games_tempo_h {held}, not {tempo_h}")
            elif step[0] == "profile":
                read = subprocess.run([os.environ.get("TAVROSK_TEST_MONO", "mono"),
                                       os.environ["TAVROSK_TEST_PROFILE_PEER"], "read", os.path.join(data, PROFILE)],
                                      capture_output=True, text=True, timeout=60)
                if read.returncode != 0:
                    failures.append(f"{where}: the profile peer cannot read the profile: {read.stderr}")
                elif json.loads(read.stdout).get("games_tempoH") != step[1]:
                    failures.append(f"{where}: the peer reads games_tempoH "
                                    f"{json.loads(read.stdout).get('games_tempoH')}, not {step[1]}")
    finally:
        proxy.stop()
        school.stop()
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            failures.append(f"{name}: files kept in {work}")
    return failures


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    app, school = sys.argv[1], sys.argv[2]
    names = sys.argv[3:] or list(ROWS)
    failed = 0
    for name in names:
        failures = run_row(name, ROWS[name], app, school)
        print(("FAIL " if failures else "ok   ") + name, flush=True)
        for failure in failures:
            print("  " + failure.replace("\n", "\n  "), flush=True)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
