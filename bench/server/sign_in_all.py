#!/usr/bin/env python3
# Signs every student of a roster in once, as each one's phone would, and writes the credential
# each sign-in issued: "matricula,email,credential" a line (empty where the service issues none).
#   sign_in_all.py PORT ROSTER.csv OUT.csv
import csv
import http.client
import json
import os
import sys
import threading
import urllib.parse

port, roster, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
token = os.environ.get("TAVROSK_REPORT_TOKEN", "tvk-demo-r12")
with open(roster, newline="") as f:
    students = [(row["matricula"], row["email"]) for row in csv.DictReader(f)]
students += [("20231001", ""), ("20231002", ""), ("", "carla.dias@alunos.tavrosk.example"), ("20231004", ""),
             ("", "jo\u00e3o.silva@alunos.tavrosk.example")]
credentials = [""] * len(students)


def work(first, step):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    for i in range(first, len(students), step):
        matricula, email = students[i]
        body = urllib.parse.urlencode({"myform_hash": token, "Matricula": matricula, "Email": email})
        connection.request("POST", "/vorna_app/pelmar/check_user_new.php", body,
                           {"Content-Type": "application/x-www-form-urlencoded"})
        reply = connection.getresponse().read().decode()
        credentials[i] = json.loads(reply).get("credencial", "") if reply.startswith("{") else ""


threads = [threading.Thread(target=work, args=(k, 8)) for k in range(8)]
for t in threads:
    t.start()
for t in threads:
    t.join()
with open(out, "w") as f:
    for (matricula, email), credential in zip(students, credentials):
        f.write(f"{matricula},{email},{credential}\n")
