#!/usr/bin/env bash
# ansible_fleet_test.sh BUILD_DIR: the Ansible module dravik_missions and the
# example playbook beside it, run with Debian's ansible-core against three
# servers (local connection), each with its own sample archive and its own
# rotation: check mode changes no byte and its diff names the missions that
# would change; the first run changes all three and leaves each archive as
# its rotation says; the second run changes none; a mission the archive
# lacks fails with the tool's own message and writes nothing.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(cd "$1" && pwd)"
CLI="$BUILD/src/cli/dravik-cli"
MAKER="$BUILD/src/app/make_sample_archive"
[ -x "$CLI" ] && [ -x "$MAKER" ] || { echo "build $BUILD lacks dravik-cli or make_sample_archive" >&2; exit 1; }

WORK="$BUILD/ansible-fleet"
rm -rf "$WORK"
mkdir -p "$WORK/tmp" "$WORK/state"
# None of the machine's or the account's own configuration.
: >"$WORK/ansible.cfg"
export ANSIBLE_CONFIG="$WORK/ansible.cfg" ANSIBLE_LIBRARY="$ROOT/packaging/ansible/library" \
  ANSIBLE_LOCAL_TEMP="$WORK/tmp" ANSIBLE_REMOTE_TEMP="$WORK/tmp" ANSIBLE_HOME="$WORK/home" \
  ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_DEPRECATION_WARNINGS=0
# The local connection hands this on to the module and the tool: the switch
# records stay in the test's folder.
export XDG_STATE_HOME="$WORK/state"

# server1 takes a preset file, server2 a list of names (in any letter case),
# server3 a preset naming a mission its archive lacks, which the playbook skips.
for host in server1 server2 server3; do
  mkdir -p "$WORK/$host"
  "$MAKER" "$WORK/$host/missions.pff" >/dev/null
done
printf 'DESERT.BMS\nSD_HARBOR.BMS\n' >"$WORK/server1/rotation.txt"
printf 'ISLAND.BMS\nFLAGBALL1.BMS\n' >"$WORK/server2/rotation.txt"   # for the test's own check
printf '# the retired one stays listed\nCOOP_JUNGLE.BMS\nTDM_CITY.BMS\nRETIRED.BMS\n' >"$WORK/server3/rotation.txt"
cat >"$WORK/inventory.ini" <<INVENTORY
[game_servers]
server1 archive=$WORK/server1/missions.pff rotation=$WORK/server1/rotation.txt
server2 archive=$WORK/server2/missions.pff enabled_missions='["island.bms", "FLAGBALL1.BMS"]'
server3 archive=$WORK/server3/missions.pff rotation=$WORK/server3/rotation.txt

[game_servers:vars]
ansible_connection=local
ansible_python_interpreter=/usr/bin/python3
dravik_cli=$CLI
INVENTORY

hashes() { (cd "$WORK" && sha256sum server*/missions.pff); }
fail() { echo "ansible fleet test: $*" >&2; exit 1; }
# play NAME [ansible-playbook options]: runs the example playbook, its output
# (verbose: every host's result as JSON) in NAME.out; ansible-core's own
# callbacks are all there is, so the results are read off that output.
play() {
  local name="$1"; shift
  local status=0
  (cd "$WORK" && ansible-playbook -v -i inventory.ini "$ROOT/packaging/ansible/playbook.yml" "$@") \
    >"$WORK/$name.out" 2>"$WORK/$name.err" || status=$?
  [ "$status" -eq 0 ] || { cat "$WORK/$name.err" "$WORK/$name.out" >&2; fail "$name: ansible-playbook exited $status"; }
  /usr/bin/python3 - "$WORK/$name.out" >"$WORK/$name.json" <<'PY'
import json, re, sys
text = open(sys.argv[1]).read()
results, stats = {}, {}
for m in re.finditer(r"^(?:ok|changed): \[(\w+)\] => ", text, re.M):
    results[m.group(1)] = json.JSONDecoder().raw_decode(text, m.end())[0]
for m in re.finditer(r"^(\w+)\s+: ok=\d+\s+changed=(\d+)", text, re.M):
    stats[m.group(1)] = int(m.group(2))
json.dump({"results": results, "changed": stats}, sys.stdout)
PY
}
# valid NAME: every host's report of that run is a valid apply object of
# the tool's published schema (when these sources have it).
SCHEMA="$ROOT/docs/json/apply.schema.json"
valid() {
  [ -f "$SCHEMA" ] || return 0
  /usr/bin/python3 - "$SCHEMA" "$WORK/$1.json" <<'PY' || fail "$1: a report does not match $SCHEMA"
import json, sys
from jsonschema import Draft202012Validator
validator = Draft202012Validator(json.load(open(sys.argv[1])))
for host, result in sorted(json.load(open(sys.argv[2]))["results"].items()):
    validator.validate(result["report"])
PY
}
# changed NAME: "host=changed" for every host of that run's recap, in order.
changed() {
  /usr/bin/python3 -c 'import json,sys
stats = json.load(open(sys.argv[1]))["changed"]
print(" ".join("%s=%d" % (h, stats[h]) for h in sorted(stats)))' "$WORK/$1.json"
}

before="$(hashes)"
play check --check --diff
valid check
[ "$(hashes)" = "$before" ] || fail "check mode changed an archive"
[ "$(changed check)" = "server1=1 server2=1 server3=1" ] || fail "check mode: $(changed check), not all three would change"
# The diff of server1 (printed by the callback, not kept in the result)
# names exactly the missions its rotation switches, each with its states.
/usr/bin/python3 - "$WORK" <<'PY' || fail "check mode's diff of server1 is not the missions that would change"
import json, re, sys
work = sys.argv[1]
text = open(work + "/check.out").read()
block = re.search(r"^--- before: %s/server1/missions.pff\n\+\+\+ after: .*\n@@.*\n((?:[-+].*\n)*)"
                  % re.escape(work), text, re.M).group(1).splitlines()
off = ["AD_BRIDGE.BMS", "CTF_CANYON.BMS", "ISLAND.BMS", "MIXED_ALL.BMS", "NOTYPE.BMS",
       "ODDMASK.BMS", "RIDGE_KOTH.BMS"]
want_before = sorted([n + " enabled" for n in off] + ["SD_HARBOR.BMS disabled"])
want_after = sorted([n + " disabled" for n in off] + ["SD_HARBOR.BMS enabled"])
assert sorted(l[1:] for l in block if l[0] == "-") == want_before, block
assert sorted(l[1:] for l in block if l[0] == "+") == want_after, block
report = json.load(open(work + "/check.json"))["results"]["server1"]["report"]
assert report["dryRun"] is True and report["command"] == "apply" and report["version"] == 1, report
PY
echo "check mode: every archive byte for byte as it was; the diff names the missions that would change"

play first
valid first
[ "$(changed first)" = "server1=1 server2=1 server3=1" ] || fail "first run: $(changed first), not all three changed"
host=""
for host in server1 server2 server3; do
  [ "$(grep " $host/missions.pff" <<<"$before")" != "$(hashes | grep " $host/missions.pff")" ] \
    || fail "first run: $host's archive did not change"
  "$CLI" check "$WORK/$host/missions.pff" "$WORK/$host/rotation.txt" --allow-missing >/dev/null 2>&1 \
    || fail "first run: $host's archive is not as its rotation says"
done
cat "$WORK/first.out" "$WORK/first.err" | tr '\n' ' ' | grep -q 'has no mission *RETIRED.BMS; skipped'  || fail "first run: no warning of server3's retired mission"
echo "first run: all three archives changed, each now as its rotation says"

after_first="$(hashes)"
play second
valid second
[ "$(changed second)" = "server1=0 server2=0 server3=0" ] || fail "second run: $(changed second), not none changed"
[ "$(hashes)" = "$after_first" ] || fail "second run changed an archive"
echo "second run: nothing changed"

# A mission the archive lacks, without allow_missing: the tool's message, no byte written.
status=0
(cd "$WORK" && ansible server1 -i inventory.ini -m dravik_missions \
   -a "{\"archive\": \"$WORK/server1/missions.pff\", \"enabled\": [\"DESERT.BMS\", \"GHOST\"], \"executable\": \"$CLI\"}") \
  >"$WORK/missing.out" 2>"$WORK/missing.err" || status=$?
[ "$status" -ne 0 ] || fail "a missing mission did not fail"
grep -q '"msg": ".*has no mission GHOST' "$WORK/missing.out" || { cat "$WORK/missing.out" >&2; fail "a missing mission failed without the tool's message"; }
[ "$(hashes)" = "$after_first" ] || fail "a missing mission changed an archive"
echo "a missing mission: failed with the tool's message, nothing written"
[ -f "$SCHEMA" ] && echo "every report valid against ${SCHEMA#"$ROOT/"}"
echo "Ansible fleet test passed (3 servers, $(ansible --version | head -1))."
