"""Started again while it runs, Tessaly is the one running: the second
start ends at once without a word, and the running one's window, minimised
before, comes back to the front, the only window shown: no second one
opens. Started by its desktop entry's Connections action while the Settings
window is in front, the start hands over as well, and the Connections
window comes to the front."""

import configparser
import os
import shlex
import subprocess
import time

from journey import *

ENTRY = os.path.join(os.path.dirname(TSY), "desktop", "com.marlowen.tessaly.desktop")


def active_title():
    found = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True, text=True)
    return found.stdout.strip()


def connections_action():
    """The arguments that the desktop entry's Connections action starts the
    program with, as the launcher reads them."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(ENTRY)
    actions = [a for a in entry["Desktop Entry"].get("Actions", "").split(";") if a]
    if actions != ["connections"]:
        raise JourneyFailure(f"the desktop entry's actions: {actions}")
    action = entry["Desktop Action connections"]
    if action.get("Name") != "Connections" or action.get("Name[de]") != "Verbindungen":
        raise JourneyFailure(f"the action is named {dict(action)}")
    program, *arguments = shlex.split(action["Exec"])
    if program != "tsy":
        raise JourneyFailure(f"the action starts {program}")
    return arguments


def body(j):
    app = j.app()

    with j.step("the Connections window opens"):
        app.window("Connections", timeout=40)
        screenshot("connections")

    with j.step("the window is minimised"):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Connections"],
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if not ids:
            raise JourneyFailure("no X window titled 'Connections'")
        xdotool("windowminimize", "--sync", ids[-1])
        wait_until(lambda: "Connections" not in active_title(), "the Connections window to leave the front")

    second = j.app()
    with j.step("a second start hands over to the running one and ends quietly"):
        code = second.wait_exit(15)
        if code != 0:
            raise JourneyFailure(f"the second start ended with exit status {code}")
        with open(second.stderr_path) as f:
            said = f.read()
        if "held" in said or "lock" in said.lower():
            raise JourneyFailure(f"the second start met the held folder: {said}")

    with j.step("the running one's Connections window is back in front"):
        app.must_live()
        wait_until(lambda: "Connections" in active_title(), "the Connections window to come to the front")
        if len(app.window_titles()) != 1:
            raise JourneyFailure(f"windows shown: {app.window_titles()}")
        need(app.window("Connections"), "label", "No Connections Yet")
        # The window manager maps it again before Qt paints it.
        time.sleep(1)
        screenshot("reopened")

    with j.step("the Settings window comes to the front"):
        activate("Connections")
        key("ctrl+comma")
        app.window("General")
        wait_until(lambda: "General" in active_title(), "the Settings window to come to the front")

    action = j.app(*connections_action())
    with j.step("the desktop entry's Connections action hands over and ends quietly"):
        code = action.wait_exit(15)
        if code != 0:
            raise JourneyFailure(f"the start by the action ended with exit status {code}")

    with j.step("the Connections window is in front, over the Settings window"):
        app.must_live()
        wait_until(lambda: "Connections" in active_title(), "the Connections window to come to the front")
        time.sleep(1)
        screenshot("connections-by-the-action")

    with j.step("Quit ends the program"):
        activate("Connections")
        key("ctrl+q")
        app.wait_exit(5)


Journey("ASecondStartBringsTheRunningOneToTheFront").run(body)
