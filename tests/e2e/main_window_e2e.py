"""The main window and the chooser, driven by mouse and keyboard as a user
drives them; after every step the archive's bytes are checked against what
that step must write, and the program must still be running.

    main_window_e2e.py TEST BUILD_DIR
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dravik_e2e as e2e  # noqa: E402
from dravik_e2e import Failure, first, items, names_of  # noqa: E402


class MainWindowTest:
    def __init__(self, build, name):
        self.s = e2e.Session(os.path.join(build, "src", "app", "dravik"), name)
        try:
            folder = os.path.join(self.s.work, "games")
            os.makedirs(folder)
            self.archive = e2e.Archive(os.path.join(build, "tests", "e2e", "e2e_archive"),
                                       os.path.join(folder, "Missions.pff"))
            self.presets = os.path.join(self.s.work, "presets")
            os.makedirs(self.presets)
        except BaseException:
            self.s.close()
            raise
        self.expected = self.archive.original

    # -- checks --

    def expect_bytes(self, what, enable=(), disable=()):
        """After a step: exactly these headers switched since the last check, nothing else."""
        want = self.archive.switched(self.expected, enable, disable)
        try:
            self.s.wait_for(lambda: self.archive.read() == want, what, timeout=e2e.TIMEOUT)
        except e2e.ProgramEnded as e:
            raise e2e.ProgramEnded(f"after {what}: {e}") from None
        except Failure:
            raise Failure(f"{what}: {self.archive.describe_difference(want, self.archive.read())}")
        self.expected = want
        self.expect_lists(what)

    def expect_unchanged(self, what):
        self.s.alive()
        if self.archive.read() != self.expected:
            raise Failure(f"{what} wrote to the archive: "
                          + self.archive.describe_difference(self.expected, self.archive.read()))

    def expect_lists(self, what):
        """Both lists show what the archive's headers say."""
        want = (self.archive.enabled(self.expected), self.archive.disabled(self.expected))
        enabled, disabled = self.s.mission_list("Enabled"), self.s.mission_list("Disabled")
        self.s.wait_for(lambda: (names_of(items(enabled)), names_of(items(disabled))) == want,
                        f"the lists to show the archive after {what} (enabled {want[0]}, disabled "
                        f"{want[1]}; shown {names_of(items(enabled))}, {names_of(items(disabled))})")

    def line(self, frame, name):
        view = self.s.mission_list(frame)
        return self.s.wait_for(lambda: first(view, "list item", lambda n: n.startswith(name + " ")),
                               f"the line of {name} in {frame}")

    def preset(self, name, text):
        path = os.path.join(self.presets, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def answer_file_dialog(self, title, path):
        """The file dialog comes up with its name box focused: type the path, Enter."""
        dialog = self.s.dialog(title)
        box = self.s.find("text", None, within=dialog)
        self.s.wait_for_focus(box, f"the name box of {title!r}")
        self.s.type(path)
        self.s.key("Return")
        self.s.no_window(title)

    def question(self):
        return self.s.wait_for(lambda: self.s.alert_with_text("does not have"),
                               "the question about the missing names")

    def open_from_argument(self):
        self.s.start(self.archive.path)
        self.expect_lists("opening the archive given on the command line")


# ---- the tests ----


def chooser_and_lists(build):
    t = MainWindowTest(build, "chooser")
    s = t.s
    with s:
        # The chooser starts in the archive's folder, as if the user had been there before.
        s.write_config("QelOpen.conf", f"[Save]\nPath={os.path.dirname(t.archive.path)}\nDrive=/\n")
        s.start()
        s.activate(s.main)
        s.key("ctrl+o")
        chooser = s.window("Qel Open")
        # Tab from the folder list to the drive list, to the file list; Down picks the archive.
        s.key("Tab", "Tab", "Down")
        path_box = s.find("text", None, within=chooser)
        s.wait_for(lambda: e2e.text_of(path_box) == t.archive.path,
                   f"the path box to show {t.archive.path} (it shows {e2e.text_of(path_box)!r})")
        s.key("Return")
        s.no_window("Qel Open", role=None)
        t.expect_lists("opening through the chooser")
        t.expect_unchanged("opening")

        s.double_click(t.line("Enabled", "CHARLIE.BMS"))
        t.expect_bytes("a double-click on CHARLIE.BMS in Enabled", disable=["CHARLIE.BMS"])
        s.double_click(t.line("Disabled", "DELTA.BMS"))
        t.expect_bytes("a double-click on DELTA.BMS in Disabled", enable=["DELTA.BMS"])
        s.key("ctrl+z")
        t.expect_bytes("Ctrl+Z", disable=["DELTA.BMS"])

        # A screen reader names the lists by what the user sees above them.
        for frame in ("Enabled", "Disabled"):
            named = first(s.main, "list", frame)
            if named is None:
                raise Failure(f"no list is named {frame!r} for assistive tools")
        s.stop()


def context_menu_by_mouse(build):
    t = MainWindowTest(build, "menu-mouse")
    s = t.s
    with s:
        t.open_from_argument()

        def choose(item):
            s.doing = f"choosing {item!r} with the mouse"
            # A right-click on the first line of Enabled, whichever it is.
            first_line = s.wait_for(lambda: first(s.mission_list("Enabled"), "list item"), "a line in Enabled")
            menu = s.popup_menu(lambda: s.right_click(first_line))
            s.click(s.find("menu item", item, within=menu))

        # With nothing switched yet there is nothing to undo: the item is greyed out.
        first_line = s.wait_for(lambda: first(s.mission_list("Enabled"), "list item"), "a line in Enabled")
        menu = s.popup_menu(lambda: s.right_click(first_line))
        if e2e.enabled(s.find("menu item", "Undo Last Switch", within=menu)):
            raise Failure("Undo Last Switch is offered before any switch")
        s.key("Escape")
        s.wait_for(lambda: not e2e.showing(menu), "Escape to close the menu")

        saved = os.path.join(t.presets, "saved.txt")
        choose("Save Enabled Missions as Preset...")
        t.answer_file_dialog("Save Enabled Missions as Preset", saved)
        s.wait_for(lambda: os.path.exists(saved), f"the preset {saved}")
        e2e.expect_file(saved, "ALPHA.BMS\nBRAVO.BMS\nCHARLIE.BMS\n")
        t.expect_unchanged("Save Enabled Missions as Preset...")

        choose("Apply Preset...")
        t.answer_file_dialog("Apply Preset", t.preset("delta.txt", "DELTA.BMS\nALPHA.BMS\n"))
        t.expect_bytes("Apply Preset..., clicked", enable=["DELTA.BMS"], disable=["BRAVO.BMS", "CHARLIE.BMS"])

        missing = t.preset("missing.txt", "ECHO.BMS\nNOSUCH.BMS\n")
        for answer in ("No", "Yes"):
            choose("Apply Preset...")
            t.answer_file_dialog("Apply Preset", missing)
            s.click(s.find("push button", answer, within=t.question()))
            if answer == "No":
                t.expect_unchanged("No to the missing names")
        t.expect_bytes("Yes to the missing names", enable=["ECHO.BMS"], disable=["ALPHA.BMS", "DELTA.BMS"])

        # The applied preset is one switch: Undo takes all of it back.
        choose("Undo Last Switch")
        t.expect_bytes("Undo Last Switch, clicked", enable=["ALPHA.BMS", "DELTA.BMS"], disable=["ECHO.BMS"])
        s.stop()


def context_menu_by_keyboard(build):
    t = MainWindowTest(build, "menu-keys")
    s = t.s
    with s:
        t.open_from_argument()
        enabled = s.mission_list("Enabled")
        s.click(t.line("Enabled", "ALPHA.BMS"))
        s.key("Return")
        t.expect_bytes("Enter on ALPHA.BMS", disable=["ALPHA.BMS"])

        def choose(item):
            s.doing = f"choosing {item!r} with the keyboard"
            s.wait_for_focus(enabled, "the Enabled list")
            s.choose_by_keys(["shift+F10"], item)

        choose("Undo Last Switch")
        t.expect_bytes("Undo Last Switch, from the keyboard", enable=["ALPHA.BMS"])

        saved = os.path.join(t.presets, "saved.txt")
        choose("Save Enabled Missions as Preset...")
        t.answer_file_dialog("Save Enabled Missions as Preset", saved)
        s.wait_for(lambda: os.path.exists(saved), f"the preset {saved}")
        e2e.expect_file(saved, "ALPHA.BMS\nBRAVO.BMS\nCHARLIE.BMS\n")
        t.expect_unchanged("Save Enabled Missions as Preset...")

        choose("Apply Preset...")
        t.answer_file_dialog("Apply Preset", t.preset("delta.txt", "DELTA.BMS\nALPHA.BMS\n"))
        t.expect_bytes("Apply Preset..., from the keyboard", enable=["DELTA.BMS"],
                       disable=["BRAVO.BMS", "CHARLIE.BMS"])

        missing = t.preset("missing.txt", "ECHO.BMS\nNOSUCH.BMS\n")
        choose("Apply Preset...")
        t.answer_file_dialog("Apply Preset", missing)
        t.question()
        s.key("Return")  # No is the default answer
        s.no_window("", role="alert")
        t.expect_unchanged("Enter (No) to the missing names")
        choose("Apply Preset...")
        t.answer_file_dialog("Apply Preset", missing)
        t.question()
        s.key("y")
        t.expect_bytes("Y to the missing names", enable=["ECHO.BMS"], disable=["ALPHA.BMS", "DELTA.BMS"])

        # The applied preset is one switch: Ctrl+Z takes all of it back.
        s.wait_for_focus(enabled, "the Enabled list")
        s.key("ctrl+z")
        t.expect_bytes("Ctrl+Z after the preset", enable=["ALPHA.BMS", "DELTA.BMS"], disable=["ECHO.BMS"])
        s.stop()


def drop_on_the_window(build):
    t = MainWindowTest(build, "drop")
    s = t.s
    with s:
        s.start()
        notes = t.preset("notes.txt", "not an archive\n")

        sources = []

        def drop(path):
            """A drag of path from another program onto the Enabled list; how the drag ended.
            The source stays until the next drag: the window may ask it for the data after
            the drag has ended."""
            for old in sources:
                old.terminate()
                old.wait()
            source = s.start_helper(os.path.join(build, "tests", "e2e", "e2e_drag_source"), path)
            sources[:] = [source]
            window = s.window("Drag source", pid=source.pid)
            s.drag(window, s.mission_list("Enabled"))
            return s.wait_for(lambda: s.line_from(source), f"the drag of {path} to end")

        if drop(notes) != "refused":
            raise Failure("the window took a drop of a text file")
        s.alive()
        if items(s.mission_list("Enabled")) or items(s.mission_list("Disabled")):
            raise Failure("a refused drop filled the lists")
        if drop(t.archive.path) != "copied":
            raise Failure("the window refused the drop of an archive")
        t.expect_lists("the drop of the archive")
        t.expect_unchanged("the drop")
        s.double_click(t.line("Enabled", "BRAVO.BMS"))
        t.expect_bytes("a double-click on BRAVO.BMS in the dropped archive", disable=["BRAVO.BMS"])
        s.stop()


def undo_typed_right_after_enter(build):
    t = MainWindowTest(build, "type-ahead")
    s = t.s
    with s:
        t.open_from_argument()
        s.click(t.line("Enabled", "BRAVO.BMS"))
        # The switch that Enter asks for waits for another program's lock, its
        # window disabled; Ctrl+Z is typed meanwhile.
        holder = e2e.hold_switch_lock(t.archive.path)
        try:
            s.key("Return")
            time.sleep(0.5)
            s.key("ctrl+z")
            time.sleep(0.3)
        finally:
            os.close(holder)
        # The switch ran, then the undo typed after it: the archive as it was,
        # and the lists, once both rescans are over, say so.
        s.wait_for(lambda: t.archive.read() == t.archive.original,
                   lambda: "the archive as it was: "
                   + t.archive.describe_difference(t.archive.original, t.archive.read()))
        time.sleep(0.5)
        t.expect_lists("Enter, then Ctrl+Z typed while the switch waited")
        if s.alert_with_text("no switch") is not None:
            raise Failure("the Ctrl+Z ran before the switch")
        s.stop()


if __name__ == "__main__":
    e2e.run({f.__name__: f for f in (chooser_and_lists, context_menu_by_mouse, context_menu_by_keyboard,
                                     drop_on_the_window, undo_typed_right_after_enter)})
