#!/usr/bin/python3
# Brings one PFF archive of a game server to a mission rotation through
# dravik-cli on the managed host; the tool does all the archive's work.

DOCUMENTATION = r"""
module: dravik_missions
short_description: Bring the missions of a PFF archive to a rotation
description:
  - Enables exactly the missions of a rotation in one PFF archive and disables
    every other one, with C(dravik-cli apply) on the managed host, in one
    all-or-nothing batch.
  - The rotation is a preset file on the managed host (I(preset)) or a list of
    mission names (I(enabled)).
  - Check mode runs the tool's dry run and writes nothing. With C(--diff) the
    missions that would change (or did) are listed with their states.
  - C(changed) is true only when the archive's bytes changed (missions
    switched, or a switch that had been cut short put back first).
options:
  archive:
    description: The PFF archive on the managed host.
    type: path
    required: true
  preset:
    description: A preset file on the managed host, one mission name a line.
    type: path
  enabled:
    description: The names of the missions to enable (any letter case); all
      others are disabled.
    type: list
    elements: str
  allow_missing:
    description: Skip names the archive lacks instead of failing; they are
      returned under I(report.missing) and as warnings.
    type: bool
    default: false
  wait:
    description: Seconds to wait while another program switches the same
      archive (the tool's C(--wait)); the tool's default when not given.
    type: float
  executable:
    description: The dravik-cli to run; found on the PATH when not given.
    type: path
requirements:
  - dravik-cli on the managed host (Debian package dravik-cli)
"""

EXAMPLES = r"""
- name: Put the rotation back
  dravik_missions:
    archive: /srv/game/missions.pff
    preset: /srv/game/rotation.txt
    allow_missing: true
    wait: 60

- name: Only these two
  dravik_missions:
    archive: /srv/game/missions.pff
    enabled: [DESERT.BMS, ISLAND.BMS]
"""

RETURN = r"""
switched:
  description: The missions switched (in check mode, that would be), with
    their states before and after.
  type: list
  returned: always
report:
  description: The JSON object that dravik-cli printed (version 1; see
    docs/json/apply.schema.json).
  type: dict
  returned: when the tool printed one
stderr:
  description: The tool's messages.
  type: str
  returned: always
rc:
  description: The tool's exit status (see dravik-cli(1)).
  type: int
  returned: always
"""

import json

from ansible.module_utils.basic import AnsibleModule


def rotation_text(names):
    """The preset for a list of names; None when a name cannot be a preset line."""
    for name in names:
        if (not name.strip() or name != name.strip() or name.startswith("#")
                or any(ord(c) < 32 or ord(c) == 127 for c in name)):
            return None
    return "".join(name + "\n" for name in names)


def changes_bytes(report):
    """Whether the run switched missions or put back a cut-short switch (in
    check mode: would)."""
    recovery = report.get("recovery") or {}
    return bool(report.get("switched")) or bool(recovery.get("restored"))


def diff_of(archive, switched):
    return {
        "before_header": archive,
        "after_header": archive,
        "before": "".join("%s %s\n" % (m["name"], m["before"]) for m in switched),
        "after": "".join("%s %s\n" % (m["name"], m["after"]) for m in switched),
    }


def main():
    module = AnsibleModule(
        argument_spec=dict(
            archive=dict(type="path", required=True),
            preset=dict(type="path"),
            enabled=dict(type="list", elements="str"),
            allow_missing=dict(type="bool", default=False),
            wait=dict(type="float"),
            executable=dict(type="path"),
        ),
        mutually_exclusive=[("preset", "enabled")],
        required_one_of=[("preset", "enabled")],
        supports_check_mode=True,
    )
    p = module.params
    tool = p["executable"] or module.get_bin_path("dravik-cli", required=True)

    data = None
    preset = p["preset"]
    if p["enabled"] is not None:
        data = rotation_text(p["enabled"])
        if data is None:
            module.fail_json(msg="enabled: a mission name cannot be empty, begin with #, "
                                 "begin or end with a space or hold a control character",
                             switched=[], stderr="")
        preset = "-"

    command = [tool, "apply", p["archive"], preset, "--json"]
    if p["allow_missing"]:
        command.append("--allow-missing")
    if p["wait"] is not None:
        command += ["--wait", repr(p["wait"])]
    if module.check_mode:
        command.append("--dry-run")

    rc, out, err = module.run_command(command, data=data, binary_data=True,
                                      environ_update={"LC_ALL": "C.UTF-8"})
    report = None
    if out.strip():
        try:
            report = json.loads(out)
        except ValueError:
            module.fail_json(msg="dravik-cli printed what is not JSON", rc=rc,
                             stdout=out, stderr=err, switched=[])

    switched = (report or {}).get("switched") or []
    changed = changes_bytes(report or {})
    result = dict(changed=changed, switched=switched, stderr=err, rc=rc)
    if report is not None:
        result["report"] = report
    if module._diff:
        result["diff"] = diff_of(p["archive"], switched)

    if rc != 0:
        # The tool's own words: its messages on standard error, which the
        # report's "error" repeats when the archive was opened.
        message = err.strip() or (report or {}).get("error") or "dravik-cli exited %d" % rc
        lines = [line[len("dravik-cli: "):] if line.startswith("dravik-cli: ") else line
                 for line in message.splitlines()]
        module.fail_json(msg="\n".join(lines), **result)

    for missing in (report or {}).get("missing") or []:
        module.warn("%s has no mission %s; skipped" % (p["archive"], missing["name"]))
    module.exit_json(**result)


if __name__ == "__main__":
    main()
