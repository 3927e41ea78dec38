#!/usr/bin/env python3
# Prints the accessible tree of the desktop application named by the argument, as a screen
# reader sees it through AT-SPI: one line per object, "role 'name'" and " = value" for objects
# with a value, indented by depth. Prints nothing when no such application is on the bus.
import sys

import pyatspi


def value_text(obj):
    try:
        attributes = dict(a.split(':', 1) for a in obj.getAttributes() if ':' in a)
        if attributes.get('valuetext'):
            return attributes['valuetext']
    except Exception:
        pass
    try:
        value = obj.queryValue()
        text = getattr(value, 'text', None)
        return text if text else '%g' % value.currentValue
    except NotImplementedError:
        return None
    except Exception:
        return None


def show(obj, depth, out):
    if obj is None or depth > 40:
        return
    line = '  ' * depth + "%s '%s'" % (obj.getRoleName(), obj.name or '')
    value = value_text(obj)
    if value is not None:
        line += ' = ' + value
    out.append(line)
    for i in range(obj.childCount):
        try:
            show(obj.getChildAtIndex(i), depth + 1, out)
        except Exception:
            pass


def main():
    wanted = sys.argv[1]
    out = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == wanted:
            show(app, 0, out)
    print('\n'.join(out))


main()
