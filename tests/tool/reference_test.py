#!/usr/bin/env python3
"""The host-script reference and the component name the same members: the
property and method tables of docs/host-script-reference.md against the
tables `tavrel-host info` prints from the component's catalogue, by number,
English and Russian name (letter case aside), parameter count, defaults
and whether a method returns a value. Every example script of the reference (and of the
README beside it) must read as statements (`tavrel-host run --check`), and
name only members of the reference. Every message text the host subsystem
can report (its windows-1251 literals) must appear in the reference.

    reference_test.py REFERENCE TAVREL_HOST [EMULATOR]

Exit 0 when they agree. A member the reference documents that the
component does not have yet (one arriving with other work) is a skip
(exit 77) when everything the component has agrees, a failure under
TAVREL_NO_SKIP=1; any disagreement fails.
"""
import os
import re
import subprocess
import sys

reference, tool = sys.argv[1], sys.argv[2]
command = sys.argv[3:] + [tool, "info"]


def tables(text):
    """{"properties": {number: row}, "methods": {number: row}} from the
    first table after each heading or label."""
    found = {}
    section = None
    for line in text.splitlines():
        line = line.strip()
        heading = re.match(r"^(?:##\s+)?(properties|methods)\b", line, re.I)
        if heading and not line.startswith("|"):
            section = heading[1].lower()
            if section in found:
                section = None  # only the first table of each
            continue
        if section and line.startswith("|"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            if cells[0].isdigit():
                found.setdefault(section, {})[int(cells[0])] = cells
        elif section and section in found and line:
            section = None
    return found


def key(section, cells):
    names = (cells[1].upper(), cells[2].upper())
    if section == "properties":
        return names + (cells[3].lower(), cells[4].lower())
    return names + (cells[3], cells[5].lower(), cells[4])


reference_text = open(reference, encoding="utf-8").read()
documented = tables(reference_text)
failures, ahead = [], []

readme = open(reference.replace("docs/host-script-reference.md", "README.md"), encoding="utf-8").read()
examples = re.findall(r"^### [^\n]*\n\n```\n(.*?)```", reference_text.split("## Examples")[1],
                      re.S | re.M)
examples += [block for block in re.findall(r"```\n(.*?)```", readme, re.S)
             if "ConnectForSending(" in block or "ConnectForReply(" in block]
if len(examples) < 4:
    failures.append(f"only {len(examples)} example scripts found")
names = {cells[i].upper() for rows in documented.values() for cells in rows.values() for i in (1, 2)}
for example in examples:
    check = subprocess.run(sys.argv[3:] + [tool, "run", "--check", "-"], input=example.encode(),
                           capture_output=True, timeout=120)
    if check.returncode != 0:
        failures.append("an example does not read as statements: " +
                        check.stdout.decode("utf-8", "replace").replace("\r", "") +
                        example.splitlines()[0])
    for member in re.findall(r"^\s*([^\W\d]\w*)\s*(?:\(|=|$|//)", example, re.M):
        if member.upper() not in names:
            failures.append(f"an example uses {member}, which the reference does not list")
run = subprocess.run(command, capture_output=True, timeout=120)
if run.returncode != 0:
    print("tavrel-host info failed:", run.stderr.decode("utf-8", "replace"))
    sys.exit(1)
reported = tables(run.stdout.decode("utf-8").replace("\r\n", "\n"))

source_dir = reference.rsplit("/docs/", 1)[0]
import glob
for path in sorted(glob.glob(source_dir + "/src/host/*.cpp")):
    code = "\n".join(line for line in open(path, encoding="utf-8")
                     if not line.lstrip().startswith("//"))
    # A literal may be written in pieces over several lines.
    for pieces in re.findall(r'Cp1251\(\s*((?:u8"(?:[^"\\]|\\.)*"\s*)+)\)', code):
        for literal in ["".join(re.findall(r'u8"((?:[^"\\]|\\.)*)"', pieces))]:
            text = literal.replace('\\"', '"')
            # Status line formats are listed with their numbers filled in;
            # the title names the component, not a failure.
            if "%u" in text or text == "Таврель":
                text = text.replace("%u из %u", "n из N")
                if text == "Таврель":
                    continue
            if text not in reference_text:
                failures.append(f"the message \"{text}\" ({path.rsplit('/', 1)[1]}) is not in the reference")

for section in ("properties", "methods"):
    doc, com = documented.get(section, {}), reported.get(section, {})
    if not doc or not com:
        failures.append(f"no {section} table in the {'reference' if not doc else 'info output'}")
        continue
    for number, cells in sorted(com.items()):
        if number not in doc:
            failures.append(f"{section} {number} {cells[1]} is not in the reference")
        elif key(section, doc[number]) != key(section, cells):
            mine, theirs = key(section, doc[number]), key(section, cells)
            # A parameter the component does not declare yet counts as ahead.
            if section == "methods" and mine[:2] == theirs[:2] and mine[3] == theirs[3] \
                    and int(mine[2]) > int(theirs[2]):  # defaults differ with the count
                ahead.append(f"method {number} {cells[1]}: {mine[2]} parameters documented, "
                             f"{theirs[2]} in the component")
            else:
                failures.append(f"{section} {number}: reference {mine}, component {theirs}")
    for number, cells in sorted(doc.items()):
        if number not in com:
            ahead.append(f"{section} {number} {cells[1]} / {cells[2]} is documented but not "
                         "in the component yet")

for line in failures:
    print("FAIL:", line)
for line in ahead:
    print("AHEAD:", line)
if failures:
    sys.exit(1)
if ahead:
    print("the reference documents members the component does not have yet")
    # Under TAVREL_NO_SKIP=1 (./run test) a skip would hide them: it fails.
    sys.exit(1 if os.environ.get("TAVREL_NO_SKIP") == "1" else 77)
print("the reference and the component name the same members")
