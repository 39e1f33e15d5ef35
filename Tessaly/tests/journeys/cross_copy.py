"""Copying between two servers: a file copied in one server window and
pasted into another, each window on its own half of the screen; the copy
sheet stands over the window pasted into, and Copy brings the file there
whole."""

import os
import subprocess
import time

import pyatspi

from journey import *

FIRST = "First server"
SECOND = "Second server"
NOTE = "note.txt"


def place_window(title, x, y, width, height):
    """The window of that title moved and sized as a user would drag it."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                           capture_output=True, text=True)
    ids = found.stdout.split()
    if not ids:
        raise JourneyFailure(f"no X window titled '{title}'")
    xdotool("windowsize", "--sync", ids[-1], width, height)
    xdotool("windowmove", "--sync", ids[-1], x, y)
    time.sleep(1)


def body(j):
    j.server = Server(accounts=2)
    first, second = j.server.account(0), j.server.account(1)
    as_account(first, "sh", "-c", f"printf 'from the first server\\n' > '{first['home']}/{NOTE}'")
    arrived = os.path.join(second["home"], NOTE)

    app = j.app()
    with j.step("two connections are saved and opened side by side"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, first, FIRST)
        save_connection(app, j.server, second, SECOND, key_known=True)
        left = open_connection(app, FIRST)
        place_window(FIRST, 0, 40, 620, 700)
        # Opening a connection put the Connections window away; Ctrl+K shows it.
        activate(FIRST)
        key("ctrl+k")
        right = open_connection(app, SECOND)
        place_window(SECOND, 650, 40, 620, 700)
        screenshot("side-by-side")

    with j.step("a file copied on the first server and pasted on the second asks over the second"):
        activate(FIRST)
        # The name column runs on past the narrow pane: its start is shown.
        box = need_row(left, NOTE).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdotool("mousemove", box.x + 40, box.y + box.height // 2)
        xdotool("click", 1)
        # Chosen, the status line counts it.
        need(left, "label", "1 item, 1 selected", timeout=5)
        key("ctrl+c")
        activate(SECOND)
        key("ctrl+v")
        sheet = app.window(f"Copy “{NOTE}”")
        need_placed_over(sheet, right, "the copy sheet over the window pasted into", "sheet-misplaced")
        need(sheet, "push button", "Copy")
        # Settled: it stays there.
        time.sleep(1)
        if not placed_over(sheet, right):
            screenshot("sheet-misplaced")
            raise JourneyFailure("the copy sheet moved away from the window pasted into")
        screenshot("copy-sheet")

    with j.step("Copy brings the file to the second server whole"):
        press(need(sheet, "push button", "Copy"))
        app.no_window(f"Copy “{NOTE}”")
        wait_until(lambda: os.path.exists(arrived) and open(arrived).read() == "from the first server\n",
                   "the file on the second server", timeout=30)
        need_row(right, NOTE)
        log(f"second home holds {sorted(os.listdir(second['home']))}")
        screenshot("copied")

    with j.step("Ctrl+Q ends the program"):
        activate(SECOND)
        # The transfers panel showed as the copy started; it takes the keys
        # until it closes.
        key("Escape")
        key("ctrl+q")
        app.wait_exit(10)


Journey("CopiedBetweenTwoServersTheSheetStandsOverTheWindowPastedInto").run(body)
