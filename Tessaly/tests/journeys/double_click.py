"""A double click on a connection that is not selected opens it: the first
click selects its row and the second, on the same row, opens the
connection's server window, which shows the home's rows; the Connections
window closes."""

from journey import *

FIRST = "First server"
SECOND = "Second server"


def selected(node):
    try:
        return node.getState().contains(pyatspi.STATE_SELECTED)
    except Exception:
        return False


def body(j):
    j.server = Server()
    account = j.server.account()
    as_account(account, "sh", "-c", f"echo hello > '{account['home']}/notes.txt'")
    app = j.app()

    with j.step("two connections are saved"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, FIRST)
        save_connection(app, j.server, account, SECOND, key_known=True)
        window = app.window("Connections")
        rows = [need(window, "list item", contains=name, into_large=True) for name in (FIRST, SECOND)]
        screenshot("two-connections")

    with j.step("a double click on the row not selected opens its connection"):
        activate("Connections")
        target = wait_until(lambda: next((r for r in (need(window, "list item", contains=name, into_large=True)
                                                      for name in (FIRST, SECOND)) if not selected(r)), None),
                            "a row that is not selected")
        name = FIRST if FIRST in target.name else SECOND
        double_click(target)
        server = app.window(name, timeout=30)
        need_row(server, "notes.txt", timeout=30)
        screenshot("opened-by-double-click")

    with j.step("the Connections window has closed"):
        app.no_window("Connections")


Journey("ADoubleClickOnAConnectionNotSelectedOpensIt").run(body)
