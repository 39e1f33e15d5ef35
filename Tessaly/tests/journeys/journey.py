"""What every journey stands on: the test server, the program run as its own
process, the accessibility tree it shows, X input, screenshots, and steps
that say which one failed.

A journey drives the program only from outside, as a user does: it reads
windows and controls from the accessibility tree (AT-SPI), types and clicks
through X input (xdotool), and checks the server's files over the test
account's own files and this computer's in the journey's home. Every wait is
bounded in time.
"""

import contextlib
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time
import traceback

import pyatspi

OUT = os.environ.get("JOURNEY_OUT", "/tmp/journey")
TSY = os.environ["TSY"]
SERVER = os.environ["JOURNEY_SERVER"]
HOME = os.environ["HOME"]
APP_FOLDER = os.path.join(os.environ["XDG_DATA_HOME"], "com.marlowen.tessaly")

# How long one wait may take before the step fails.
WAIT = 20.0


class JourneyFailure(Exception):
    pass


class Fatal(JourneyFailure):
    """A failure that no wait outlasts: what it waits for can no longer come
    right."""


class AppEnded(Fatal):
    """The program ended while the journey waited for one of its windows."""


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def wait_until(check, what, timeout=WAIT, every=0.1):
    """check() until it gives something true; its value, or a failure."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = check()
            if value:
                return value
        except Fatal:
            raise
        except (JourneyFailure, RuntimeError, LookupError) as error:
            last_error = error
        except Exception as error:  # AT-SPI raises GLib errors for objects gone meanwhile
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" ({last_error})" if last_error else ""
            raise JourneyFailure(f"waited {timeout:.0f} s for {what}{detail}")
        time.sleep(every)


# ---------------------------------------------------------------- the server


class Server:
    """The journey server: sshd on 127.0.0.1 with throwaway accounts."""

    def __init__(self, accounts=1):
        self.process = subprocess.Popen([SERVER, str(accounts)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        info = json.loads(line) if line else {"error": "the journey server printed nothing"}
        if "unavailable" in info:
            print(f"SKIPPED: {info['unavailable']}")
            self.close()
            sys.exit(0)
        if "error" in info:
            raise JourneyFailure(f"the test server did not start: {info['error']}")
        self.port = info["port"]
        # The fault proxy in front of sshd: a journey that needs a slow or
        # broken path connects here.
        self.proxy_port = info["proxy_port"]
        self.fingerprints = info["fingerprints"]
        self.accounts = info["accounts"]

    def proxy(self, command):
        """"delay MS", "stall", "resume", "cut", "refuse on" or "refuse off",
        in force once it returns."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if answer != "ok":
            raise JourneyFailure(f"the proxy did not take '{command}': {answer}")

    def account(self, index=0):
        return self.accounts[index]

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()




def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def as_account(account, *command):
    """Runs a command as the account, so that what it makes is the account's."""
    return subprocess.run(["setpriv", f"--reuid={account['uid']}", f"--regid={account['uid']}",
                           "--clear-groups", *command], check=True, capture_output=True, text=True)


# --------------------------------------------------------------- the program


class App:
    """The built tsy, run as its own process on the journey's display."""

    runs = 0

    def __init__(self, *arguments):
        App.runs += 1
        self.stderr_path = os.path.join(OUT, f"tsy-stderr-{App.runs}.txt")
        env = dict(os.environ)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_ACCESSIBILITY"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        # Qt's own dialogs and style, whatever desktop theme the machine has:
        # the journeys find the same controls everywhere.
        env["QT_QPA_PLATFORMTHEME"] = ""
        self.stderr = open(self.stderr_path, "w")
        self.process = subprocess.Popen([TSY, *arguments], env=env, stdout=self.stderr,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.pid = self.process.pid
        log(f"tsy started (pid {self.pid})")

    def alive(self):
        return self.process.poll() is None

    def exit_code(self):
        return self.process.poll()

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise JourneyFailure(f"tsy did not end within {timeout:.0f} s")

    def must_live(self):
        if not self.alive():
            raise AppEnded(f"tsy ended (exit status {self.exit_code()}) while a window was expected")

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
        self.stderr.close()

    # The accessibility tree.

    def root(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            application = desktop.getChildAtIndex(i)
            try:
                if application is not None and application.get_process_id() == self.pid:
                    return application
            except Exception:
                continue
        raise LookupError("tsy is not on the accessibility bus")

    def windows(self):
        """The top-level windows shown, as (role, name, accessible)."""
        self.must_live()
        shown = []
        root = self.root()
        for i in range(root.childCount):
            window = root.getChildAtIndex(i)
            if window is None:
                continue
            if window.getState().contains(pyatspi.STATE_SHOWING) or window.getState().contains(
                    pyatspi.STATE_VISIBLE):
                shown.append(window)
        return shown

    def window_titles(self):
        return [w.name for w in self.windows()]

    def window(self, title, timeout=WAIT):
        """The shown window whose title contains `title`."""
        return wait_until(lambda: next((w for w in self.windows() if title in w.name), None),
                          f"a window titled '{title}' (shown: {self.safe_titles()})", timeout)

    def alert(self, text, timeout=WAIT):
        """The shown window, titled or not, that says `text`."""
        def said():
            for window in self.windows():
                if text in window.name or find(window, "label", contains=text):
                    return window
            return None
        return wait_until(said, f"a window saying '{text}' (shown: {self.safe_titles()})", timeout)

    def no_alert(self, text, timeout=WAIT):
        wait_until(lambda: not any(text in w.name or find(w, "label", contains=text) for w in self.windows()),
                   f"the window saying '{text}' to close", timeout)

    def no_window(self, title, timeout=WAIT):
        wait_until(lambda: not any(title in w.name for w in self.windows()),
                   f"the window '{title}' to close", timeout)

    def safe_titles(self):
        try:
            return self.window_titles()
        except AppEnded:
            raise
        except Exception as error:
            return f"unknown: {error}"


# ------------------------------------------------------------ the tree's nodes

# Roles whose children are rows or cells: searched only when asked for.
LARGE = {"table", "tree table", "tree", "list"}


def descendants(node, depth=40, into_large=False):
    if node is None or depth == 0:
        return
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is None:
            continue
        yield child
        try:
            role = child.getRoleName()
        except Exception:
            continue
        if role in LARGE and not into_large:
            continue
        yield from descendants(child, depth - 1, into_large)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find(node, role=None, name=None, contains=None, into_large=False, shown=True):
    """The first descendant of that role whose name is `name` (or contains `contains`)."""
    for child in descendants(node, into_large=into_large):
        try:
            if role and child.getRoleName() != role:
                continue
            if name is not None and child.name != name:
                continue
            if contains is not None and contains not in (child.name or ""):
                continue
            if shown and not showing(child):
                continue
            return child
        except Exception:
            continue
    return None


def find_all(node, role=None, into_large=False, shown=True):
    found = []
    for child in descendants(node, into_large=into_large):
        try:
            if role and child.getRoleName() != role:
                continue
            if shown and not showing(child):
                continue
            found.append(child)
        except Exception:
            continue
    return found


# The roles a user acts on: each that shows must have a name to be heard by.
CONTROLS = {"push button", "toggle button", "check box", "radio button", "text", "password text", "combo box",
            "list", "tree", "tree table", "table", "page tab", "slider", "spin button", "menu item",
            "check menu item", "radio menu item", "link"}


def unnamed_controls(node):
    """The controls under `node` that show without a name, each as its role
    and the names of the nodes above it."""
    found = []

    def walk(n, above, depth):
        if n is None or depth > 40:
            return
        try:
            role = n.getRoleName()
            name = n.name or ""
            shown = showing(n)
            count = n.childCount
        except Exception:
            return
        if not shown:
            return
        if role in CONTROLS and not name.strip():
            found.append(f"[{role}] under {' > '.join(a for a in above if a)}")
        if role in LARGE:
            return
        for i in range(count):
            try:
                walk(n.getChildAtIndex(i), above + [f"{role} '{name}'"], depth + 1)
            except Exception:
                continue

    walk(node, [], 0)
    return found


def need_names(node, what, timeout=5):
    """Fails, naming them, where a control of `node` shows without a name
    (a name given a moment after the control shows is waited for)."""
    deadline = time.monotonic() + timeout
    unnamed = unnamed_controls(node)
    while unnamed and time.monotonic() < deadline:
        time.sleep(0.2)
        unnamed = unnamed_controls(node)
    if unnamed:
        dump(node, os.path.join(OUT, f"tree-{what}.txt"))
        raise JourneyFailure(f"controls of {what} without a name:\n  " + "\n  ".join(unnamed))


def need(node, role=None, name=None, contains=None, into_large=False, timeout=WAIT):
    what = f"{role or 'a control'} named '{name if name is not None else contains}'"
    return wait_until(lambda: find(node, role, name, contains, into_large), what, timeout)


def choose_menu_item(window, menu, item, timeout=WAIT):
    """An item of the window's menu bar chosen as a user chooses it: the
    menu clicked open, then the item clicked."""
    def bar_menu():
        for bar in find_all(window, "menu bar"):
            for i in range(bar.childCount):
                child = bar.getChildAtIndex(i)
                if child is not None and child.name == menu:
                    return child
        return None
    click(wait_until(bar_menu, f"the menu '{menu}'", timeout))
    click(need(bar_menu(), "menu item", item, timeout=timeout))


class FocusEvents:
    """Where the keyboard focus goes, as a screen reader hears it: a popup
    and an outline's name field are no children of the windows a tree walk
    reaches, and focus is how a screen reader enters them."""

    EVENT = "object:state-changed:focused"

    def __init__(self):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.seen = []
        pyatspi.Registry.registerEventListener(self.heard, self.EVENT)

    def heard(self, event):
        try:
            if event.detail1:
                self.seen.append(event.source)
        except Exception:
            pass  # gone meanwhile

    @property
    def last(self):
        return self.seen[-1] if self.seen else None

    def pump(self):
        """The events waiting, delivered: they come through the main loop,
        which nothing else runs here."""
        for _ in range(1000):
            if not self.context.iteration(False):
                break

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.heard, self.EVENT)


class Focus:
    """What has the keyboard focus, as a screen reader hears it."""

    def __init__(self):
        self.events = FocusEvents()

    def now(self, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            self.events.pump()
            node = self.events.last
            try:
                if node is not None:
                    node.getRoleName()
                    return node
            except Exception:
                pass
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.05)

    def after(self, since, timeout=5, quiet=0.15):
        """The focus once events newer than the first `since` came (where a
        key pressed after them moved it) and none more for `quiet` seconds;
        none coming within `timeout`, the last one heard."""
        deadline = time.monotonic() + timeout
        while len(self.events.seen) <= since and time.monotonic() < deadline:
            self.events.pump()
            time.sleep(0.02)
        heard, still = len(self.events.seen), time.monotonic()
        while time.monotonic() - still < quiet and time.monotonic() < deadline:
            time.sleep(0.02)
            self.events.pump()
            if len(self.events.seen) != heard:
                heard, still = len(self.events.seen), time.monotonic()
        return self.now(timeout=0)

    def close(self):
        self.events.close()


def focus_after_key(focus, *keys):
    """The keys pressed, and the focus once it has moved for them."""
    heard = len(focus.events.seen)
    key(*keys)
    return focus.after(heard)


def need_focus(focus, check, what, timeout=5):
    """Waits until the focus is on a node that `check` takes; the node."""
    def landed():
        node = focus.now(timeout=0)
        return node if node is not None and check(node) else None
    try:
        return wait_until(landed, what, timeout, every=0.05)
    except JourneyFailure as failure:
        raise JourneyFailure(f"{failure}: the focus is on {said(focus.now(timeout=0))}") from None


def said(node):
    try:
        return f"{node.getRoleName()} '{node.name}'"
    except Exception as error:
        return f"(gone: {error})"


def is_node(node, role, name=None, contains=None):
    try:
        if node.getRoleName() != role:
            return False
        if name is not None and node.name != name:
            return False
        return contains is None or contains in (node.name or "")
    except Exception:
        return False


def arrow_to_trash(window, item):
    """Down in the sidebar that has the keys until the window shows its
    server trash, which holds `item`; the trash's list."""
    for _ in range(15):
        if find(window, "tree", "Server Trash"):
            break
        key("Down")
        time.sleep(0.3)
    trash = need(window, "tree", "Server Trash")
    need_row(trash, item)
    return trash


# The roles of a list's or an outline's rows, and of their cells.
ROWS = {"table cell", "list item", "tree item", "table row"}


def list_of(node):
    """The list or outline whose row (or cell) `node` is, else `node`: a
    list that takes the keys is heard, then its current row."""
    try:
        if node.getRoleName() not in ROWS:
            return node
        holder = node.parent
        if holder is not None and holder.getRoleName() in ROWS:
            holder = holder.parent
        return holder if holder is not None else node
    except Exception:
        return node


def tab_until(focus, role, name=None, contains=None, what="", keys=("Tab",), stops=40):
    """Presses `keys` until the focus lands on that control, or on a row of
    it when it is a list or an outline; what the focus landed on."""
    for _ in range(stops):
        node = focus_after_key(focus, *keys)
        if node is None:
            continue
        if is_node(node, role, name, contains) or (role in LARGE and is_node(list_of(node), role, name, contains)):
            return node
    raise JourneyFailure(f"{' '.join(keys)} never reached {what or role}")


def top_of(node, depth=60):
    """The window that holds a node."""
    for _ in range(depth):
        parent = node.parent
        if parent is None or parent.getRoleName() == "application":
            return node
        node = parent
    return node


def row_named(node, name):
    """The outline's first cell of a row: the item's name, then what a
    screen reader says of it after a comma."""
    for cell in find_all(node, "table cell", into_large=True):
        try:
            said = cell.name or ""
        except Exception:
            continue
        if said == name or said.startswith(name + ", "):
            return cell
    return None


def need_row(node, name, timeout=WAIT):
    return wait_until(lambda: row_named(node, name), f"the row of '{name}'", timeout)


def no_row(node, name, timeout=WAIT):
    wait_until(lambda: row_named(node, name) is None, f"the row of '{name}' to go", timeout)


def drop_down_value(box):
    """What a drop-down shows, as a screen reader finds it beside its name:
    the selected row of its list."""
    for i in range(box.childCount):
        rows = box.getChildAtIndex(i)
        if rows is None or rows.getRoleName() != "list":
            continue
        for j in range(rows.childCount):
            row = rows.getChildAtIndex(j)
            if row is not None and row.getState().contains(pyatspi.STATE_SELECTED):
                return row.name
    return None


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return node.name or ""




def dump(node, path, depth=30):
    """The tree as text, for the reader of a failed journey."""
    with open(path, "w") as f:
        def walk(n, level):
            if n is None or level > depth:
                return
            try:
                states = n.getState()
                flags = "".join(c for c, s in (("S", pyatspi.STATE_SHOWING), ("F", pyatspi.STATE_FOCUSED),
                                                ("E", pyatspi.STATE_ENABLED)) if states.contains(s))
                f.write(f"{'  ' * level}[{n.getRoleName()}] {n.name!r} {flags}\n")
                count = n.childCount
            except Exception as error:
                f.write(f"{'  ' * level}(gone: {error})\n")
                return
            if n.getRoleName() in LARGE and count > 200:
                count = 200
            for i in range(count):
                try:
                    walk(n.getChildAtIndex(i), level + 1)
                except Exception:
                    pass
        walk(node, 0)


# ------------------------------------------------------------------ X input


def xdotool(*arguments):
    subprocess.run(["xdotool", *map(str, arguments)], check=True, timeout=30)


def center(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if box.width <= 0 or box.height <= 0:
        raise JourneyFailure(f"'{node.name}' has no place on the screen")
    return box.x + box.width // 2, box.y + box.height // 2


def click(node, button=1, repeat=1):
    x, y = center(node)
    # Not --sync: to where the pointer already is, it waits for a motion
    # that never comes.
    xdotool("mousemove", x, y)
    time.sleep(0.15)
    xdotool("click", "--repeat", repeat, "--delay", 120, button)
    time.sleep(0.2)


def double_click(node):
    click(node, repeat=2)


def press(node):
    """A button pressed as by a click: its own action."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle"):
            action.doAction(i)
            time.sleep(0.2)
            return
    click(node)


def key(*keys):
    xdotool("key", "--clearmodifiers", *keys)
    time.sleep(0.25)


def type_text(text):
    xdotool("type", "--delay", 15, "--", text)
    time.sleep(0.2)




def fill(field, text):
    """Types into a field as a user does: clicked, emptied, typed."""
    click(field)
    key("ctrl+a")
    key("BackSpace")
    type_text(text)


def drag(source, target, hold=0.6):
    x1, y1 = center(source)
    x2, y2 = center(target)
    xdotool("mousemove", x1, y1)
    time.sleep(0.15)
    xdotool("mousedown", 1)
    time.sleep(0.2)
    steps = 12
    for i in range(1, steps + 1):
        xdotool("mousemove", x1 + (x2 - x1) * i // steps, y1 + (y2 - y1) * i // steps)
        time.sleep(0.05)
    time.sleep(hold)
    xdotool("mouseup", 1)
    time.sleep(0.3)


def extents_of(accessible):
    """Where an object stands on the desktop, as a text: x, y, width, height."""
    try:
        e = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return f"({e.x}, {e.y}, {e.width}×{e.height})"
    except Exception as error:  # gone meanwhile
        return f"(unknown: {error})"


def placed_over(sheet, window):
    """Whether `sheet` stands centred across `window`, its top inside it."""
    inner = sheet.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    outer = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    centred = abs((inner.x + inner.width // 2) - (outer.x + outer.width // 2)) <= 40
    return centred and outer.y <= inner.y <= outer.y + outer.height // 2


def need_placed_over(sheet, window, what, shot, timeout=WAIT):
    """Waits until `sheet` stands over `window`; a screenshot named `shot`
    when it never does."""
    try:
        wait_until(lambda: placed_over(sheet, window), what, timeout)
    except JourneyFailure as failure:
        screenshot(shot)
        raise JourneyFailure(f"{failure}: the sheet at {extents_of(sheet)}, "
                             f"the window at {extents_of(window)}") from None


def activate(title):
    """Brings the window of that title to the front, as a click on it would."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                           capture_output=True, text=True)
    ids = found.stdout.split()
    if not ids:
        raise JourneyFailure(f"no X window titled '{title}'")
    xdotool("windowactivate", "--sync", ids[-1])
    time.sleep(0.3)


# -------------------------------------------------------------- screenshots


shots = 0


def screenshot(name):
    global shots
    shots += 1
    path = os.path.join(OUT, f"{shots:02d}-{name}.png")
    try:
        from PIL import ImageGrab
        ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).save(path)
    except Exception as error:
        log(f"no screenshot: {error}")
        return None
    return path


# -------------------------------------------------------------------- steps


class Journey:
    """A journey's steps: each is logged, a failing one says its name and
    leaves its screenshot, the tree of the program's windows and its
    standard error beside the log."""

    def __init__(self, name):
        self.name = name
        self.apps = []
        self.server = None
        self.current = None

    def app(self, *arguments):
        app = App(*arguments)
        self.apps.append(app)
        return app

    @contextlib.contextmanager
    def step(self, name):
        self.current = name
        log(f"step: {name}")
        started = time.monotonic()
        try:
            yield
        except Exception as error:
            self.fail(name, error)
            raise
        log(f"  done in {time.monotonic() - started:.1f} s")

    def fail(self, name, error):
        log(f"FAILED at step '{name}': {error}")
        traceback.print_exc()
        screenshot("failed")
        for app in self.apps:
            if app.alive():
                try:
                    dump(app.root(), os.path.join(OUT, f"tree-{App.runs}.txt"))
                except Exception as dump_error:
                    log(f"no tree: {dump_error}")
            else:
                log(f"tsy (pid {app.pid}) had ended with exit status {app.exit_code()}")
        for app in self.apps:
            app.stderr.flush()
            try:
                with open(app.stderr_path) as f:
                    tail = f.read()[-4000:]
                log(f"tsy's standard error ({app.stderr_path}):\n{tail}")
            except OSError:
                pass

    def run(self, body):
        status = 0
        try:
            body(self)
            log(f"journey {self.name}: passed")
        except Exception:
            log(f"journey {self.name}: failed at step '{self.current}'")
            status = 1
        finally:
            for app in self.apps:
                app.kill()
            if self.server:
                self.server.close()
        sys.exit(status)


# ------------------------------------------------------ the user's own paths


def new_connection_form(app, server, account, name, port=None, start_folder=None):
    """The editor of a new connection opened with Ctrl+N and its name,
    server, port and user typed (with a start folder, the server's as an
    address); the editor's window."""
    activate("Connections")
    key("ctrl+n")
    editor = app.window("New Connection")
    # A sheet stands over the window it belongs to, wherever the window
    # manager would have put a new window: once the window manager has
    # placed it and the program has said where. A user clicks its fields
    # where they then see them.
    need_placed_over(editor, app.window("Connections"), "the editor over the Connections window", "editor-misplaced")
    fill(need(editor, "text", "Name"), name)
    if start_folder:
        # An address pasted whole gives the form its start folder too.
        fill(need(editor, "text", "Server"), f"ssh://{account['name']}@127.0.0.1:{port or server.port}{start_folder}")
        key("Tab")
        wait_until(lambda: text_of(need(editor, "text", "Server")) == "127.0.0.1", "the address taken apart")
    else:
        fill(need(editor, "text", "Server"), "127.0.0.1")
    fill(need(editor, "text", "Port"), str(port or server.port))
    fill(need(editor, "text", "User"), account["name"])
    # And stays there as its fields fill.
    need_placed_over(editor, app.window("Connections"), "the editor over the Connections window", "editor-misplaced")
    return editor


def choose_key_file(editor, path):
    """Signing in by the key file at `path`, typed and left with Tab (which
    reads the key); the path field."""
    press(need(editor, "radio button", "Key file"))
    path_field = need(editor, "text", "Key file")
    fill(path_field, path)
    key("Tab")
    wait_until(lambda: text_of(path_field) == path, "the key path to stay as typed", timeout=10)
    return path_field


def save_connection(app, server, account, name, port=None, password=True, key_known=False, start_folder=None):
    """A connection made in the editor as a user makes one: Ctrl+N, the
    fields typed (with a start folder, the server's as an address), Try with
    the server's key trusted (asked unless an earlier connection to that
    server trusted it: key_known), Save."""
    editor = new_connection_form(app, server, account, name, port, start_folder)
    if password:
        fill(need(editor, "password text", "Password"), account["password"])
    press(need(editor, "push button", "Try"))
    if not key_known:
        question = app.window("Trust the server key of 127.0.0.1?")
        press(need(question, "push button", "Connect"))
    need(editor, "label", contains="Home folder:", timeout=30)
    press(need(editor, "push button", "Save"))
    app.no_window("New Connection")


def open_connection(app, name):
    """The connection's row chosen in the Connections window and opened with
    Return; the server window that shows."""
    window = app.window("Connections")
    activate("Connections")
    click(need(window, "list item", contains=name, into_large=True))
    key("Return")
    server = app.window(name, timeout=30)
    wait_until(lambda: find(server, "table cell", into_large=True), "the outline's rows", timeout=30)
    return server
