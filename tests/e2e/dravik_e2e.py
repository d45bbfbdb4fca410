"""Drives the real program as a user does and reads it back as an assistive
tool does: its own X server (Xvfb), its own session bus with the
accessibility registry, real input through XTest (xdotool), the widgets
through AT-SPI, and the archive through its bytes.

A test makes a Session, starts the program in it, and then finds widgets by
role and name, clicks and types, and waits for conditions; every wait also
checks that the program is still running, so a crash fails at once and says
so, with the end of the program's output.
"""

import fcntl
import json
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Seconds for one wait; a program under memcheck runs many times slower.
TIMEOUT = float(os.environ.get("DRAVIK_E2E_TIMEOUT", "10"))
if os.environ.get("DRAVIK_E2E_LAUNCHER"):
    TIMEOUT *= 10


class Failure(AssertionError):
    pass


class ProgramEnded(Failure):
    pass


def trace(*what):
    if os.environ.get("DRAVIK_E2E_TRACE"):
        print(f"{time.monotonic():.2f}", *what, file=sys.stderr, flush=True)


def _pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


# ---- the archive, read as bytes ----


class Archive:
    """An archive made by the e2e_archive helper, with each mission's header offset."""

    def __init__(self, maker, path, *options):
        self.path = path
        made = subprocess.run([maker, path, *options], check=True, capture_output=True, text=True)
        # A second mission of a name is NAME#2.
        self.offsets = {}
        for m in json.loads(made.stdout)["missions"]:
            name = m["name"] if m["name"] not in self.offsets else m["name"] + "#2"
            self.offsets[name] = m["offset"]
        self.original = self.read()

    def read(self):
        with open(self.path, "rb") as f:
            return f.read()

    def states(self, data=None):
        """Each mission's state as its header says: "enabled" for BMS, "disabled" for Qel."""
        data = self.read() if data is None else data
        found = {}
        for name, d in self.offsets.items():
            magic = data[d:d + 3].upper()
            found[name] = "enabled" if magic == b"BMS" else "disabled" if magic == b"QEL" else magic
        return found

    def enabled(self, data=None):
        return sorted(n for n, s in self.states(data).items() if s == "enabled")

    def disabled(self, data=None):
        return sorted(n for n, s in self.states(data).items() if s == "disabled")

    def switched(self, base, enable=(), disable=()):
        """The bytes of base with exactly these missions switched, as a switch writes them."""
        out = bytearray(base)
        for name, on in [(n, True) for n in enable] + [(n, False) for n in disable]:
            d = self.offsets[name]
            src, dst = (d + 126, d + 122) if on else (d + 122, d + 126)
            mask = out[src:src + 2]
            out[d:d + 3] = b"BMS" if on else b"Qel"
            out[src:src + 2] = b"\0\0"
            out[dst:dst + 2] = mask
        return bytes(out)

    def describe_difference(self, expected, actual):
        if len(expected) != len(actual):
            return f"the archive is {len(actual)} bytes long, expected {len(expected)}"
        lines = []
        bad = [i for i in range(len(expected)) if expected[i] != actual[i]]
        for i in bad[:20]:
            owner = "outside every mission header"
            for name, d in self.offsets.items():
                if d <= i < d + 128:
                    owner = f"{name} header byte {i - d}"
            lines.append(f"  offset {i} ({owner}): {actual[i]:#04x}, expected {expected[i]:#04x}")
        more = f"\n  ... {len(bad) - 20} more" if len(bad) > 20 else ""
        return f"{len(bad)} bytes differ:\n" + "\n".join(lines) + more


# ---- the session: X server, bus, program ----


class Session:
    def __init__(self, program, name):
        self.program = program
        self.name = name
        self.work = tempfile.mkdtemp(prefix=f"dravik-e2e-{name}-")
        self.home = os.path.join(self.work, "home")
        self.env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            self.env.pop(k, None)
        dirs = {"HOME": "home", "XDG_CONFIG_HOME": "home/config", "XDG_STATE_HOME": "home/state",
                "XDG_DATA_HOME": "home/data", "XDG_CACHE_HOME": "home/cache", "XDG_RUNTIME_DIR": "runtime"}
        for var, sub in dirs.items():
            path = os.path.join(self.work, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[var] = path
        self.env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb")
        self.processes = []
        self.last_input = None
        self.last_press = {}
        # What the test is doing, for the message when the program ends under it.
        self.doing = None
        self.app = None
        self.app_log = os.path.join(self.work, "program.log")
        self.memcheck_log = os.path.join(self.work, "memcheck.log")
        self.popup_events = []
        self._listener = None
        try:
            self._start_x()
            self._start_bus()
        except BaseException:
            self.close()
            raise

    def _start_x(self):
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=[write],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.processes.append(xvfb)
        number = b""
        with os.fdopen(read, "rb") as r:
            number = r.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number.decode()

    def _start_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise Failure("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # This process reads the program through the same bus and display.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        Atspi.init()
        self._listener = Atspi.EventListener.new(self._on_event)
        for kind in self._EVENTS:
            self._listener.register(kind)

    # What a popup says when it comes up: the menu that shows, and the item that takes the focus.
    _EVENTS = ("object:state-changed:focused", "object:state-changed:showing")

    def _on_event(self, event):
        if event.detail1 == 1:
            self.popup_events.append((event.type, event.source))

    def write_config(self, name, text):
        path = os.path.join(self.env["XDG_CONFIG_HOME"], name)
        with open(path, "w") as f:
            f.write(text)

    # -- the program --

    def start(self, *args):
        launcher = shlex.split(os.environ.get("DRAVIK_E2E_LAUNCHER", ""))
        if launcher:
            launcher = [a.replace("%LOG%", self.memcheck_log) for a in launcher]
        log = open(self.app_log, "wb")
        self.app = subprocess.Popen(launcher + [self.program, *args], env=self.env, stdout=log,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        self.main = self.wait_for(lambda: self._window(None, "Qel Talmo's Dravik"),
                                  "the main window on the accessibility bus")
        return self.main

    def start_helper(self, *command):
        """Another program in the same display and bus (a drag source, say); its output is piped."""
        helper = subprocess.Popen(list(command), env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        self.processes.append(helper)
        return helper

    @staticmethod
    def line_from(helper):
        """A line the helper has written, or None while it has written none (never blocks)."""
        if not select.select([helper.stdout], [], [], 0)[0]:
            return None
        return helper.stdout.readline().strip() or None

    def alive(self):
        if self.app is None or self.app.poll() is None:
            return
        after = f" after the input {self.last_input!r}" if self.last_input else ""
        after += f", while {self.doing}" if self.doing else ""
        raise ProgramEnded(f"the program is no longer running ({self._how_it_ended()}){after}\n"
                           + self.output_tail())

    def _how_it_ended(self):
        code = self.app.returncode
        if code < 0:
            return f"killed by signal {signal.Signals(-code).name}"
        return f"exit status {code}"

    def output_tail(self, lines=40):
        """The end of the program's output, and memcheck's first finding."""
        text = ""
        if os.path.exists(self.app_log):
            with open(self.app_log, errors="replace") as f:
                text += "--- end of the program's output ---\n" + "".join(f.readlines()[-lines:])
        if os.path.exists(self.memcheck_log):
            with open(self.memcheck_log, errors="replace") as f:
                body = f.readlines()
            found = [i for i, line in enumerate(body) if re.search(
                r"== (Invalid|Conditional|Use of|Syscall|Mismatched|Source and|Argument)", line)]
            start = found[0] if found else max(0, len(body) - lines)
            text += f"--- memcheck ({self.memcheck_log}) ---\n" + "".join(body[start:start + 70])
        return text

    def memcheck_errors(self):
        """The memory checker's findings so far, or "" when it found none (or is not running)."""
        if not os.path.exists(self.memcheck_log):
            return ""
        with open(self.memcheck_log, errors="replace") as f:
            text = f.read()
        if "ERROR SUMMARY: 0 errors" in text:
            return ""
        if "ERROR SUMMARY:" in text or "Invalid " in text or "uninitialised" in text:
            return text
        return ""

    def stop(self, end=None):
        """Ends the program as a user does (Exit, or end() for a window without the button)
        and checks that it ended well."""
        self.alive()
        if end is None:
            self.click(self.find("push button", "Exit"))
        else:
            end()
        deadline = time.monotonic() + TIMEOUT
        while self.app.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.app.poll() is None:
            raise Failure("the program did not end after Exit\n" + self.output_tail())
        if self.app.returncode != 0 or self.memcheck_errors():
            raise ProgramEnded(f"the program ended badly ({self._how_it_ended()})\n" + self.output_tail(80))

    def close(self):
        if self.app is not None and self.app.poll() is None:
            os.killpg(self.app.pid, signal.SIGKILL)
            self.app.wait()
        if self._listener is not None:
            for kind in self._EVENTS:
                self._listener.deregister(kind)
        for p in reversed(self.processes):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if os.environ.get("DRAVIK_E2E_KEEP"):
            print(f"kept {self.work}", file=sys.stderr)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace_back):
        # A failed test keeps its session's files (logs, archive, presets) to look at.
        if kind is not None:
            os.environ["DRAVIK_E2E_KEEP"] = "1"
            if shutil.which("import"):
                shot = os.path.join(self.work, "failure.png")
                subprocess.run(["import", "-window", "root", shot], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
                print(f"the screen as the test failed: {shot}", file=sys.stderr)
        self.close()
        return False

    # -- waiting --

    def wait_for(self, condition, what, timeout=None):
        """condition() until it gives something true; fails after timeout, or as soon as the program ends."""
        trace("waiting for", what if isinstance(what, str) else what.__name__)
        deadline = time.monotonic() + (timeout or TIMEOUT)
        last_error = None
        while True:
            _pump()
            self.alive()
            try:
                value = condition()
                if value:
                    return value
            except (GLib.Error, Failure) as e:
                if isinstance(e, ProgramEnded):
                    raise
                last_error = e
            if time.monotonic() > deadline:
                what = what if isinstance(what, str) else what()
                raise Failure(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))
            time.sleep(0.05)

    # -- finding widgets --

    def _application(self, pid=None):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            try:
                if a is not None and a.get_process_id() == (pid or self.app.pid):
                    return a
            except GLib.Error:
                continue
        return None

    def _window(self, role, name, pid=None):
        app = self._application(pid)
        if app is None:
            return None
        for i in range(app.get_child_count()):
            w = app.get_child_at_index(i)
            if (w is not None and role in (None, w.get_role_name()) and w.get_name() == name
                    and showing(w)):
                return w
        return None

    def window(self, name, role=None, pid=None):
        return self.wait_for(lambda: self._window(role, name, pid), f"a window {name!r}")

    def dialog(self, name):
        return self.wait_for(lambda: self._window("dialog", name), f"a dialog {name!r}")

    def no_window(self, name, role="dialog"):
        self.wait_for(lambda: self._window(role, name) is None, f"the window {name!r} to close")

    def find(self, role, name=None, within=None, timeout=None):
        """The first showing widget of that role (and name, or name test) under within."""
        def look():
            root = within or self._application()
            return root and first(root, role, name)
        return self.wait_for(look, f"a {role} named {name!r}", timeout)

    # -- input, through XTest --

    def xdotool(self, *args):
        self.alive()
        trace("xdotool", *args)
        self.last_input = " ".join(map(str, args))
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True)

    def move_to(self, target):
        x, y = centre(target) if not isinstance(target, tuple) else target
        # --sync waits for a motion, which never comes when the pointer is there already.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)

    def pointer(self):
        out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, check=True,
                             capture_output=True, text=True).stdout
        where = dict(line.split("=", 1) for line in out.split())
        return int(where["X"]), int(where["Y"])

    # Two presses of a button closer than this in time and place make a double-click.
    DOUBLE_CLICK_TIME, DOUBLE_CLICK_DISTANCE = 0.45, 8

    def click(self, target, button=1, count=1):
        self.move_to(target)
        # A second single click right after the first, on the same spot, would reach the
        # program as a double-click (and a right double-click opens no menu): a hand waits.
        x, y = self.pointer()
        last = self.last_press.get(button)
        if last and abs(last[1] - x) + abs(last[2] - y) <= self.DOUBLE_CLICK_DISTANCE:
            time.sleep(max(0.0, last[0] + self.DOUBLE_CLICK_TIME - time.monotonic()))
        self.xdotool("click", "--repeat", count, "--delay", 60, button)
        self.last_press[button] = (time.monotonic(), x, y)

    def drag(self, source, target, steps=8):
        """Presses the left button on source, moves to target in steps, as a hand does, and lets go."""
        self.move_to(source)
        self.xdotool("mousedown", 1)
        (x0, y0), (x1, y1) = self.pointer(), centre(target) if not isinstance(target, tuple) else target
        for i in range(1, steps + 1):
            self.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.03)
        self.xdotool("mouseup", 1)

    def double_click(self, target):
        self.click(target, count=2)

    def right_click(self, target):
        self.click(target, button=3)

    def activate(self, window):
        """A click on a spot of the window where nothing is, so it takes the keyboard."""
        x, y, _, _ = extents(window)
        self.click((x + 3, y + 3))

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", "--delay", 40, k)
            time.sleep(0.03)

    def type(self, text):
        self.xdotool("type", "--delay", 10, text)

    # -- popups, which Qt leaves out of the application's children --

    def popup_menu(self, open_it):
        """Opens a popup menu with open_it() and returns it, found through the event it
        sends as it shows, or the focus event of its first item."""
        self.popup_events.clear()

        def menu():
            for _, source in self.popup_events:
                try:
                    role = source.get_role_name()
                    if role == "popup menu" and showing(source):
                        return source
                    if role == "menu item":
                        return source.get_parent()
                except GLib.Error:
                    continue
            return None
        open_it()
        return self.wait_for(menu, "a popup menu to show")

    def focus_owner(self):
        """Role and name of the widget that has the keyboard focus, for messages."""
        app = self._application()
        queue = children(app) if app else []
        while queue:
            a = queue.pop(0)
            try:
                if focused(a):
                    return f"{a.get_role_name()} {a.get_name()!r}"
                queue.extend(children(a))
            except GLib.Error:
                continue
        active = [w.get_name() for w in (children(app) if app else [])
                  if w.get_state_set().contains(Atspi.StateType.ACTIVE)]
        return "nothing; active windows: " + (", ".join(map(repr, active)) or "none")

    def active_window(self):
        app = self._application()
        for w in children(app) if app else []:
            if w.get_state_set().contains(Atspi.StateType.ACTIVE):
                return w
        return None

    def refocus(self, title="Qel Talmo's Dravik"):
        """What a window manager does when a dialog closes: the window under it gets the
        keyboard back. Xvfb runs none, so X leaves the focus on its root window."""
        if self.active_window() is None:
            found = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.app.pid), "--name",
                                    f"^{title}$"], env=self.env, capture_output=True, text=True)
            for window in found.stdout.split():
                subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env)
        self.wait_for(self.active_window, f"the window {title!r} to be active")

    def wait_for_focus(self, a, what):
        """Until a, or one of its lines, has the keyboard focus."""
        self.refocus()
        self.wait_for(lambda: focused(a) or any(focused(c) for c in children(a)),
                      lambda: f"{what} to have the keyboard focus (it is on {self.focus_owner()})")

    def focused_menu_item(self, after=0):
        """The name of the last menu item that took the focus, among the events from after on."""
        for kind, source in reversed(self.popup_events[after:]):
            try:
                if kind.endswith("focused") and source.get_role_name() == "menu item":
                    return source.get_name()
            except GLib.Error:
                continue
        return None

    def choose_by_keys(self, open_keys, item):
        """Opens a popup menu with the keys open_keys, walks it with Down until item has the
        focus (disabled items are passed over, as a user sees), and presses Enter."""
        menu = self.popup_menu(lambda: self.key(*open_keys))
        count = len([c for c in children(menu) if c.get_role_name() == "menu item"])
        for _ in range(count):
            seen = len(self.popup_events)
            self.key("Down")
            name = self.wait_for(lambda: self.focused_menu_item(seen), "the next menu item to take the focus")
            if name == item:
                self.key("Return")
                return
        raise Failure(f"the menu offers no {item!r} to the keyboard")

    def alert_with_text(self, part):
        """A message box (role alert) whose text holds part."""
        app = self._application()
        for w in children(app) if app else []:
            if w.get_role_name() in ("alert", "dialog") and showing(w):
                label = first(w, "label", lambda n: part in n)
                if label is not None:
                    return w
        return None

    # -- the main window's lists --

    def mission_list(self, frame):
        """The list inside the frame captioned frame ("Enabled" or "Disabled")."""
        panel = self.find("panel", frame, within=self.main)
        return self.find("list", None, within=panel)


# ---- accessible helpers ----


def showing(a):
    try:
        return a.get_state_set().contains(Atspi.StateType.SHOWING)
    except GLib.Error:
        return False


def children(a):
    out = []
    for i in range(a.get_child_count()):
        c = a.get_child_at_index(i)
        if c is not None:
            out.append(c)
    return out


def first(root, role, name=None):
    queue = [root]
    while queue:
        a = queue.pop(0)
        try:
            if a.get_role_name() == role and (name is None or (name(a.get_name()) if callable(name)
                                                               else a.get_name() == name)):
                return a
            queue.extend(children(a))
        except GLib.Error:
            continue
    return None


def extents(a):
    e = a.get_extents(Atspi.CoordType.SCREEN)
    return e.x, e.y, e.width, e.height


def centre(a):
    x, y, w, h = extents(a)
    # A list's lines may reach past its visible width: aim at what is shown.
    parent = a.get_parent()
    if parent is not None and a.get_role_name() == "list item":
        px, py, pw, ph = extents(parent)
        w = min(x + w, px + pw) - x
    return x + w // 2, y + h // 2


def focused(a):
    try:
        return a.get_state_set().contains(Atspi.StateType.FOCUSED)
    except GLib.Error:
        return False


def enabled(a):
    try:
        return a.get_state_set().contains(Atspi.StateType.ENABLED)
    except GLib.Error:
        return False


def text_of(a):
    t = a.get_text_iface()
    return t.get_text(0, t.get_character_count()) if t else a.get_name()


def hold_switch_lock(path):
    """Opens the archive for writing and takes its switch lock, as another
    program's switch holds it: a write lock of the open file (OFD) over the
    whole file. Returns the descriptor; closing it lets the lock go."""
    fd = os.open(path, os.O_RDWR)
    # struct flock: l_type, l_whence, l_start, l_len, l_pid (0 for an OFD lock).
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hh4xqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
    return fd


def expect_file(path, text):
    with open(path, encoding="utf-8") as f:
        got = f.read()
    if got != text:
        raise Failure(f"{path} holds {got!r}, expected {text!r}")


def items(list_accessible):
    return [c.get_name() for c in children(list_accessible) if c.get_role_name() == "list item"]


def names_of(lines):
    """The mission names of list lines ("NAME ---- description")."""
    return sorted(line.split(" ", 1)[0] for line in lines)


def run(tests):
    """Runs one test (named by the first argument) from tests, a dict of functions."""
    if len(sys.argv) < 3 or sys.argv[1] not in tests:
        print(f"usage: {sys.argv[0]} ({'|'.join(tests)}) BUILD_DIR", file=sys.stderr)
        sys.exit(2)
    try:
        tests[sys.argv[1]](sys.argv[2])
    except Failure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        sys.exit(1)
    print("passed")
