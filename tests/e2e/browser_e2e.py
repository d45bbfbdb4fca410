"""The Mission Browser, started as `dravik --browser ARCHIVE` and driven by
mouse and keyboard as a user drives it; after every step the archive's bytes
are checked against what that step must write, and the program must still
be running.

    browser_e2e.py TEST BUILD_DIR
"""

import os
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dravik_e2e as e2e  # noqa: E402
from dravik_e2e import Failure, children, first, showing, text_of  # noqa: E402

TITLE = "Missions.pff - Mission Browser"


class BrowserTest:
    def __init__(self, build, name, *archive_options, rows=5):
        self.s = e2e.Session(os.path.join(build, "src", "app", "dravik"), name)
        folder = os.path.join(self.s.work, "games")
        os.makedirs(folder)
        self.archive = e2e.Archive(os.path.join(build, "tests", "e2e", "e2e_archive"),
                                   os.path.join(folder, "Missions.pff"), *archive_options)
        self.rows = rows
        self.expected = self.archive.original

    def start(self, *args):
        """As Session.start, for the browser's window."""
        s = self.s
        launcher = shlex.split(os.environ.get("DRAVIK_E2E_LAUNCHER", ""))
        launcher = [a.replace("%LOG%", s.memcheck_log) for a in launcher]
        log = open(s.app_log, "wb")
        s.app = subprocess.Popen(launcher + [s.program, *args], env=s.env, stdout=log,
                                 stderr=subprocess.STDOUT, start_new_session=True)
        s.main = s.wait_for(lambda: s._window(None, TITLE), "the browser on the accessibility bus")
        self.table = s.find("table", "Missions", within=s.main)
        s.wait_for(lambda: len(self.shown()) == self.rows, "the table to show the archive's missions")

    def shown(self):
        """The names in the table's Name column, top to bottom."""
        return [c.get_name() for c in children(self.table)
                if c.get_role_name() == "table cell" and c.get_name().endswith(".BMS")]

    def cell(self, name):
        return self.s.wait_for(lambda: first(self.table, "table cell", name), f"the cell of {name}")

    def expect_bytes(self, what, enable=(), disable=()):
        want = self.archive.switched(self.expected, enable, disable)
        try:
            self.s.wait_for(lambda: self.archive.read() == want, what)
        except e2e.ProgramEnded as e:
            raise e2e.ProgramEnded(f"after {what}: {e}") from None
        except Failure:
            raise Failure(f"{what}: {self.archive.describe_difference(want, self.archive.read())}")
        self.expected = want

    def quit(self):
        """File > Exit by its key, and the program ends well."""
        self.s.stop(lambda: (self.s.refocus(TITLE), self.s.key("ctrl+q")))

    def expect_counts(self, text):
        def counts():
            label = first(self.s.main, "label", lambda n: " missions, " in n)
            return label.get_name() if label else None
        self.s.wait_for(lambda: counts() == text,
                        lambda: f"the counts to say {text!r}, not {counts()!r}")


def batch_undo_search_and_back(build):
    t = BrowserTest(build, "browser")
    s = t.s
    with s:
        t.start("--browser", t.archive.path)
        t.expect_counts("5 missions, 3 enabled, 2 disabled, 5 shown, 0 selected")

        # Click, Ctrl+click, then Ctrl+D: one batch.
        s.click(t.cell("ALPHA.BMS"))
        s.xdotool("keydown", "ctrl")
        s.click(t.cell("CHARLIE.BMS"))
        s.xdotool("keyup", "ctrl")
        t.expect_counts("5 missions, 3 enabled, 2 disabled, 5 shown, 2 selected")
        s.key("ctrl+d")
        t.expect_bytes("Ctrl+D on two selected missions", disable=["ALPHA.BMS", "CHARLIE.BMS"])
        t.expect_counts("5 missions, 1 enabled, 4 disabled, 5 shown, 2 selected")

        # One Ctrl+Z takes the whole batch back.
        s.key("ctrl+z")
        t.expect_bytes("Ctrl+Z after the batch", enable=["ALPHA.BMS", "CHARLIE.BMS"])
        if t.archive.read() != t.archive.original:
            raise Failure("the undo did not give the archive back as it was")

        # The search finds a word inside a description, in any letter case.
        s.key("ctrl+f")
        s.type("CANYON")
        s.wait_for(lambda: t.shown() == ["CHARLIE.BMS"], lambda: f"only CHARLIE.BMS shown, not {t.shown()}")
        s.key("Escape")
        s.wait_for(lambda: len(t.shown()) == 5, "every mission shown again after Escape")

        # Space on a disabled mission enables it.
        s.click(t.cell("DELTA.BMS"))
        s.key("space")
        t.expect_bytes("Space on DELTA.BMS", enable=["DELTA.BMS"])

        # View > Classic Window: the main window on the same archive.
        s.refocus(TITLE)
        s.choose_by_keys(["alt+v"], "Classic Window")
        form = s.window("Qel Talmo's Dravik")
        s.main = form
        enabled = s.mission_list("Enabled")
        s.wait_for(lambda: len(e2e.items(enabled)) == 4, "the main window's Enabled list")
        if s._window(None, TITLE) is not None and showing(s._window(None, TITLE)):
            raise Failure("the browser is still shown beside the main window")
        s.stop()


def keys_from_the_search_box_and_shift_end(build):
    t = BrowserTest(build, "browser-keys")
    s = t.s
    with s:
        t.start("--browser", t.archive.path)
        # The window's keys work from the search box; its text stays as typed.
        s.click(t.cell("ALPHA.BMS"))
        s.key("ctrl+f")
        s.type("alpha")
        s.wait_for(lambda: t.shown() == ["ALPHA.BMS"], lambda: f"only ALPHA.BMS shown, not {t.shown()}")
        s.key("ctrl+d")
        t.expect_bytes("Ctrl+D in the search box", disable=["ALPHA.BMS"])
        s.key("ctrl+e")
        t.expect_bytes("Ctrl+E in the search box", enable=["ALPHA.BMS"])
        s.key("ctrl+d")
        t.expect_bytes("Ctrl+D again in the search box", disable=["ALPHA.BMS"])
        s.key("ctrl+z")
        t.expect_bytes("Ctrl+Z in the search box", enable=["ALPHA.BMS"])
        search = s.find("text", "Search", within=s.main)
        if text_of(search) != "alpha":
            raise Failure(f"Ctrl+Z changed the search text to {text_of(search)!r}")

        # Shift+End selects every row to the last; Ctrl+D switches them all.
        s.key("Escape")
        s.wait_for(lambda: len(t.shown()) == 5, "every mission shown again after Escape")
        s.click(t.cell("BRAVO.BMS"))
        s.key("shift+End")
        t.expect_counts("5 missions, 3 enabled, 2 disabled, 5 shown, 4 selected")
        s.key("ctrl+d")
        t.expect_bytes("Shift+End, Ctrl+D", disable=["BRAVO.BMS", "CHARLIE.BMS"])
        t.quit()


def failed_reread_deleted_and_restored(build):
    t = BrowserTest(build, "browser-follow")
    s = t.s
    with s:
        t.start("--browser", t.archive.path)
        original = t.archive.original

        def table_says(part):
            return lambda: part in (t.table.get_description() or "")

        # Cut short by another program: said, then shown again once put back.
        with open(t.archive.path, "r+b") as f:
            f.truncate(100)
        alert = s.wait_for(lambda: s.alert_with_text("Invalid File!"), "the message about the cut file")
        s.click(s.find("push button", "OK", within=alert))
        s.refocus(TITLE)
        t.expect_counts("0 missions, 0 enabled, 0 disabled, 0 shown, 0 selected")
        s.wait_for(table_says("cannot be read"), "the table to say the file cannot be read")
        with open(t.archive.path, "r+b") as f:
            f.write(original)
        t.expect_counts("5 missions, 3 enabled, 2 disabled, 5 shown, 0 selected")

        # Deleted: said in the table's place, and back when the file is.
        os.remove(t.archive.path)
        t.expect_counts("0 missions, 0 enabled, 0 disabled, 0 shown, 0 selected")
        s.wait_for(table_says("is gone"), "the table to say the archive is gone")
        with open(t.archive.path, "wb") as f:
            f.write(original)
        t.expect_counts("5 missions, 3 enabled, 2 disabled, 5 shown, 0 selected")
        if s._window(None, TITLE) is None:
            raise Failure("the title no longer names the archive")
        t.quit()


def twins_and_unreadable_types(build):
    t = BrowserTest(build, "browser-twins", "--twins-and-unreadable", rows=6)
    s = t.s
    with s:
        t.start("--browser", t.archive.path)
        # The mission whose types cannot be read counts, though no row shows it.
        t.expect_counts("7 missions, 5 enabled, 2 disabled, 6 shown, 0 selected, "
                        "1 of unreadable game types")
        # The second ALPHA.BMS alone stays selected through a reread, and alone is switched.
        s.click(t.cell("Alpha again"))
        s.key("F5")
        t.expect_counts("7 missions, 5 enabled, 2 disabled, 6 shown, 1 selected, "
                        "1 of unreadable game types")
        s.key("ctrl+d")
        t.expect_bytes("Ctrl+D on the second ALPHA.BMS", disable=["ALPHA.BMS#2"])
        s.key("ctrl+z")
        t.expect_bytes("Ctrl+Z", enable=["ALPHA.BMS#2"])
        # Every row disabled: the one no row shows is still enabled, and counted so.
        s.key("ctrl+a")
        s.key("ctrl+d")
        t.expect_bytes("Ctrl+A, Ctrl+D", disable=["ALPHA.BMS", "ALPHA.BMS#2", "BRAVO.BMS",
                                                  "CHARLIE.BMS"])
        t.expect_counts("7 missions, 1 enabled, 6 disabled, 6 shown, 6 selected, "
                        "1 of unreadable game types")
        t.quit()


def waiting_line_goes_after_a_failed_wait(build):
    t = BrowserTest(build, "browser-wait")
    s = t.s
    with s:
        t.start("--browser", t.archive.path)

        def status():
            bar = first(s.main, "status bar")
            return (bar.get_name() if bar else None) or ""
        # Another program holds the archive's lock for longer than a switch waits.
        holder = e2e.hold_switch_lock(t.archive.path)
        try:
            s.click(t.cell("ALPHA.BMS"))
            s.key("ctrl+d")
            s.wait_for(lambda: status().startswith("Waiting for another program"),
                       lambda: f"the waiting line, not {status()!r}")
            alert = s.wait_for(lambda: s.alert_with_text("Close the game"), "the message that the wait gave up",
                               timeout=20)
            s.click(s.find("push button", "OK", within=alert))
            s.refocus(TITLE)
            s.wait_for(lambda: not status().startswith("Waiting"),
                       lambda: f"the waiting line to go, not {status()!r}")
        finally:
            os.close(holder)
        t.expect_bytes("nothing written while the lock was held")
        t.quit()


def read_by_a_screen_reader(build):
    t = BrowserTest(build, "browser-reader")
    s = t.s
    with s:
        t.start("--browser", t.archive.path)
        s.click(t.cell("CHARLIE.BMS"))
        for said in ("Name: CHARLIE.BMS", "State: Enabled", "Game Types: Capture the Flag",
                     "Description: Charlie canyon"):
            s.wait_for(lambda: first(s.main, "label", said) is not None,
                       lambda: f"the details pane to read {said!r}")
        # Every cell of a row reads the whole row.
        sentence = "CHARLIE.BMS, enabled, Capture the Flag, Charlie canyon"
        s.wait_for(lambda: t.cell("CHARLIE.BMS").get_description() == sentence,
                   lambda: f"the row to read {sentence!r}, not {t.cell('CHARLIE.BMS').get_description()!r}")
        t.quit()


def tool_switch_undone_and_redone_by_keys(build):
    """The history is the archive's, whichever front end made a step: a switch by
    the tool is taken back with Ctrl+Z in the browser, made again with Ctrl+Y,
    and Edit > History... opened by its key names the tool as its maker."""
    t = BrowserTest(build, "browser-history")
    s = t.s
    with s:
        cli = os.path.join(build, "src", "cli", "dravik-cli")
        subprocess.run([cli, "disable", "--quiet", t.archive.path, "ALPHA.BMS"], env=s.env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        t.expected = t.archive.switched(t.expected, disable=["ALPHA.BMS"])
        if t.archive.read() != t.expected:
            raise Failure("the tool did not disable ALPHA.BMS")

        t.start("--browser", t.archive.path)
        t.expect_counts("5 missions, 2 enabled, 3 disabled, 5 shown, 0 selected")
        s.click(t.cell("BRAVO.BMS"))
        s.key("ctrl+z")
        t.expect_bytes("Ctrl+Z after the tool's switch", enable=["ALPHA.BMS"])
        if t.archive.read() != t.archive.original:
            raise Failure("the undo did not give the archive back as it was")
        s.key("ctrl+y")
        t.expect_bytes("Ctrl+Y after the undo", disable=["ALPHA.BMS"])

        s.key("ctrl+h")
        history = s.dialog("History")
        for said in ("Disable 1 Mission", "tool", "done"):
            s.wait_for(lambda: first(history, "table cell", said) is not None,
                       lambda: f"the history to show {said!r}")
        s.key("Escape")
        s.no_window("History")
        if t.archive.read() != t.expected:
            raise Failure("closing the history changed the archive")
        t.quit()


if __name__ == "__main__":
    e2e.run({f.__name__: f for f in (batch_undo_search_and_back,
                                     keys_from_the_search_box_and_shift_end,
                                     failed_reread_deleted_and_restored,
                                     twins_and_unreadable_types,
                                     waiting_line_goes_after_a_failed_wait,
                                     read_by_a_screen_reader,
                                     tool_switch_undone_and_redone_by_keys)})
