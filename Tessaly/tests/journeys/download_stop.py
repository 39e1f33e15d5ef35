"""A download stopped and started again arrives whole: a 200 MB file is
downloaded over a slow path with the transfers panel open, its line is seen
moving, Stop on the line stops it (nothing more is written and nothing is
left in the download folder), Retry on the line starts it again, and the
file that arrives in ~/Downloads has the server's SHA-256."""

import os
import time

from journey import *

NAME = "Slow server"
BIG = "big.bin"
SIZE_TEXT = "210 MB"  # 200 MiB, as the program writes byte counts
# Raised after connecting, a delay of 30 ms each way holds the SFTP pipeline
# near its smallest window (its fastest reply was measured without it): the
# line moves every second or so and the file would take minutes, so Stop
# lands long before the end. At 20 ms the pipeline grows to tens of MB/s.
WATCHING_DELAY = 30


class Panel:
    """The transfers panel's window: found among the program's windows as
    any window is, or else through the focus that entered it, as a popup
    is reached."""

    def __init__(self, app, focus):
        self.app = app
        self.focus = focus
        self.window = None
        self.unlisted = False

    @staticmethod
    def holds_panel(window):
        return showing(window) and find(window, "filler", "Transfers") is not None

    def find(self):
        if self.window is not None and self.holds_panel(self.window):
            return self.window
        for window in self.app.windows():
            if find(window, "filler", "Transfers") is not None:
                self.window = window
                return window
        self.focus.pump()
        if self.focus.last is not None:
            top = top_of(self.focus.last)
            if self.holds_panel(top):
                self.window = top
                self.unlisted = True
                return top
        return None

    def enter(self, timeout=WAIT):
        """Tab into the panel, as a keyboard user reaches its controls."""
        def entered():
            if self.find() is not None:
                return self.window
            key("Tab")
            time.sleep(0.3)
            return self.find()
        return wait_until(entered, "the focus to enter the transfers panel", timeout, every=0.5)

    def need(self, timeout=WAIT):
        return wait_until(self.find, "the transfers panel to show", timeout)

    def line(self, name, timeout=WAIT):
        """The line of the panel's list by its name, as a screen reader
        reads the list: its texts, bar and buttons inside it."""
        def line():
            window = self.find()
            return find(window, "list item", name, into_large=True) if window is not None else None
        return wait_until(line, f"the panel's line '{name}'", timeout)


def status_of(line, beginning):
    label = find(line, "label", contains=beginning)
    return label.name if label is not None and label.name.startswith(beginning) else None


def bar_value(line):
    bar = find(line, "progress bar")
    return bar.queryValue().currentValue if bar is not None else None


def local_files(folder):
    return {name: os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)}


def body(j):
    j.server = Server()
    account = j.server.account()
    source = os.path.join(account["home"], BIG)
    as_account(account, "sh", "-c", f"head -c 200M /dev/urandom > '{source}'")
    server_digest = digest(source)
    downloads = os.path.join(HOME, "Downloads")
    head = f"{BIG} to {downloads}"
    app = j.app()
    # What the panel said wrong along the way; told at the end, so that the
    # stop, the new start and the file's arrival are checked all the same.
    wrong = []

    def no_rsync_badge(line, when):
        # A new file goes over SFTP: rsync only replaces a file already there.
        if find(line, "label", "rsync") is not None:
            wrong.append(f"{when}, the line of a new file's download shows the 'rsync' badge, though SFTP carries it")

    with j.step("a connection through the slow path is saved and opened"):
        app.window("Connections", timeout=40)
        # Heard from the program once it is on the bus, as a screen reader
        # running on the desktop hears it.
        focus = FocusEvents()
        panel = Panel(app, focus)
        save_connection(app, j.server, account, NAME, port=j.server.proxy_port)
        window = open_connection(app, NAME)

    with j.step("Download shows the transfers panel with the file's line"):
        j.server.proxy(f"delay {WATCHING_DELAY}")
        click(need_row(window, BIG))
        key("ctrl+shift+d")
        wait_until(lambda: "Transferring" in (row_named(window, BIG).name or ""),
                   "the file's row to say it is transferring", timeout=30)
        panel.enter()
        line = panel.line(head)
        need(line, "label", head)
        said = wait_until(lambda: status_of(line, "Downloading: "), "the line to say what it has downloaded")
        if not said.endswith(f" of {SIZE_TEXT}"):
            raise JourneyFailure(f"the line does not say the file's size: '{said}'")
        need(line, "push button", "Stop")
        no_rsync_badge(line, "while it ran")
        screenshot("line-running")

    with j.step("the line moves while it is watched"):
        first_text, first_bar = status_of(line, "Downloading: "), bar_value(line)
        wait_until(lambda: status_of(line, "Downloading: ") not in (None, first_text)
                   and (bar_value(line) or 0) > first_bar,
                   f"the line to move on from '{first_text}' (bar at {first_bar})", timeout=30)
        log(f"  '{first_text}' became '{status_of(line, 'Downloading: ')}', the bar {first_bar} {bar_value(line)}")
        if BIG in local_files(downloads):
            raise JourneyFailure(f"the file has its own name before it arrived whole: {local_files(downloads)}")
        screenshot("line-moved")

    with j.step("Stop on the line stops the download"):
        click(need(line, "push button", "Stop"))
        need(line, "label", "Download stopped")
        retry = need(line, "push button", "Retry")
        wait_until(lambda: find(line, "push button", "Stop") is None, "the stopped line to offer Stop no more")
        wait_until(lambda: status_of(line, "Downloading: ") is None, "the stopped line to say it is downloading no more")
        # What it had written goes, and nothing more is written.
        wait_until(lambda: not local_files(downloads), "the stopped download's bytes to leave ~/Downloads")
        time.sleep(2)
        if local_files(downloads):
            raise JourneyFailure(f"the stopped download went on writing: {local_files(downloads)}")
        if find(line, "label", "Download stopped") is None:
            raise JourneyFailure("the stopped line did not stay stopped")
        clear = need(panel.need(), "push button", "Clear")
        wait_until(lambda: clear.getState().contains(pyatspi.STATE_ENABLED), "Clear to be offered, a line having ended")
        screenshot("line-stopped")

    with j.step("Retry on the line starts the download again"):
        click(retry)
        wait_until(lambda: status_of(line, "Downloading: ") or find(line, "label", "Waiting"),
                   "the line to go again", timeout=30)
        need(line, "push button", "Stop")
        wait_until(lambda: sum(local_files(downloads).values()) > 0, "the download to write again", timeout=30)
        screenshot("line-again")
        # Seen going again: the rest may go at full speed.
        j.server.proxy("delay 0")

    with j.step("the file arrives whole in ~/Downloads"):
        need(line, "label", "Downloaded to Downloads", timeout=120)
        need(line, "push button", "Show in Folder")
        no_rsync_badge(line, "once it arrived")
        screenshot("line-done")
        arrived = local_files(downloads)
        if list(arrived) != [BIG]:
            raise JourneyFailure(f"~/Downloads holds {arrived}, not the one file {BIG}")
        local_digest = digest(os.path.join(downloads, BIG))
        if local_digest != server_digest:
            raise JourneyFailure(f"the file arrived corrupted: SHA-256 {local_digest}, the server's {server_digest}"
                                 f" ({arrived[BIG]} bytes of {os.path.getsize(source)})")
        app.must_live()

    with j.step("the panel said what was true"):
        # A popup, like a menu, is reached by a screen reader through the
        # focus that enters it, not among the windows: it is asked only to
        # say its name.
        if panel.window is not None and panel.window.name != "Transfers":
            wrong.append(f"the transfers panel's window is named '{panel.window.name}', not 'Transfers'")
        if wrong:
            # The failure's tree of the windows does not hold the panel: its own.
            if panel.window is not None:
                dump(panel.window, os.path.join(OUT, "tree-transfers-panel.txt"))
            raise JourneyFailure("; ".join(wrong))

Journey("DownloadStoppedAndStartedAgainArrivesWhole").run(body)
