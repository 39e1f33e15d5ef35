"""What a screen reader meets in the main windows: every control that shows
has a name and the role it plays (the Settings window's page switchers are
page tabs, a connection's colours radio buttons), in the Connections
window, the connection editor, a server window with a file chosen and each
page of the Settings window, its drop-downs named by their labels with
the row they show selected in their lists; every item of the Connections
window's and the server window's menus, each menu opened as a user opens
it, has a name."""

import os
import time

from journey import *


def labelled_by(node):
    """The name of the label a screen reader reads for `node`."""
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets():
            return relation.getTarget(0).name
    return None


def need_menu_names(window, title, what):
    """Each menu of the window's menu bar opened with a click, and every
    item it shows named: an item without one is heard as nothing."""
    menus = []
    for bar in find_all(window, "menu bar"):
        menus += [bar.getChildAtIndex(i) for i in range(bar.childCount)]
    opened = []
    for menu in menus:
        if menu is None or not showing(menu):
            continue
        activate(title)
        click(menu)
        wait_until(lambda: find(menu, "popup menu"), f"the menu '{menu.name}' of {what} to open")
        need_names(menu, f"the menu '{menu.name}' of {what}")
        opened.append(menu.name)
        key("Escape")
        wait_until(lambda: not find(menu, "popup menu"), f"the menu '{menu.name}' of {what} to close")
    if not opened:
        raise JourneyFailure(f"{what} has no menu to open")
    log(f"menus of {what}: {opened}")


def body(j):
    j.server = Server()
    account = j.server.account()
    as_account(account, "sh", "-c", f"echo hello > '{account['home']}/notes.txt'")
    app = j.app()

    with j.step("the Connections window names its controls"):
        window = app.window("Connections", timeout=40)
        need_names(window, "the empty Connections window")

    with j.step("the connection editor names its controls and its colours are radio buttons"):
        editor = new_connection_form(app, j.server, account, "Named")
        need_names(editor, "the connection editor")
        colours = find_all(editor, "radio button")
        names = [c.name for c in colours]
        for colour in ("No colour", "Red", "Blue"):
            if colour not in names:
                raise JourneyFailure(f"no colour '{colour}' among the radio buttons {names}")
        if find(editor, "check box", "Red"):
            raise JourneyFailure("a colour is a check box")
        fill(need(editor, "password text", "Password"), account["password"])
        press(need(editor, "push button", "Try"))
        question = app.window("Trust the server key of 127.0.0.1?")
        press(need(question, "push button", "Connect"))
        need(editor, "label", contains="Home folder:", timeout=30)
        press(need(editor, "push button", "Save"))
        app.no_window("New Connection")

    with j.step("the Connections window with a connection names its controls"):
        window = app.window("Connections")
        need_names(window, "the Connections window")
        screenshot("connections")
        need_menu_names(window, "Connections", "the Connections window")

    with j.step("a server window with a file chosen names its controls"):
        server = open_connection(app, "Named")
        activate("Named")
        click(need_row(server, "notes.txt"))
        need(server, "label", "Owner")
        time.sleep(0.5)
        need_names(server, "the server window")
        screenshot("server-window")
        need_menu_names(server, "Named", "the server window")

    with j.step("each page of the Settings window names its controls, its switchers page tabs"):
        activate("Named")
        key("ctrl+comma")
        settings = app.window("General")
        tabs = wait_until(lambda: (lambda names: names if len(names) == 4 else None)(
            [t.name for t in find_all(settings, "page tab")]), "the four page switchers as page tabs")
        for tab in tabs:
            press(need(settings, "page tab", tab))
            settings = app.window(tab)
            need_names(settings, f"the Settings page '{tab}'")
            screenshot(f"settings-{tab}")
        language = need(app.window(tabs[-1]), "page tab", tabs[0])
        press(language)
        settings = app.window(tabs[0])
        boxes = find_all(settings, "combo box")
        if "Language" not in [labelled_by(box) for box in boxes]:
            raise JourneyFailure("no drop-down is labelled Language")
        # A drop-down is named by its label; what it shows is the selected
        # row of its list.
        for box in boxes:
            if box.name != labelled_by(box) or not drop_down_value(box):
                raise JourneyFailure(f"the drop-down '{box.name}' labelled '{labelled_by(box)}' "
                                     f"shows '{drop_down_value(box)}'")
        key("Escape")

    with j.step("Quit ends the program"):
        activate("Named")
        key("ctrl+q")
        app.wait_exit(5)


Journey("EveryControlOfTheMainWindowsHasANameAndItsRole").run(body)
