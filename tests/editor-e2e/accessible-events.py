#!/usr/bin/env python3
# Listens on the accessibility bus as a screen reader does and writes one line per event to the
# file named by the argument: "focused ROLE 'NAME' (active|inactive)" when an object takes the
# focus, "value ROLE 'NAME' = TEXT" when a value changes, where "active" says whether the
# object's window was the active one, the state a screen reader speaks for. The first line is
# "listening", once the listeners are registered. Runs until it is ended.
import sys

import pyatspi

out = open(sys.argv[1], 'w', buffering=1)


def window_is_active(obj):
    for _ in range(40):
        if obj is None:
            return False
        if obj.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG):
            return obj.getState().contains(pyatspi.STATE_ACTIVE)
        obj = obj.parent
    return False


def value_text(obj):
    try:
        attributes = dict(a.split(':', 1) for a in obj.getAttributes() if ':' in a)
        return attributes.get('valuetext') or '%g' % obj.queryValue().currentValue
    except Exception:
        return '?'


def on_event(event):
    try:
        source = event.source
        what = "%s '%s'" % (source.getRoleName(), source.name or '')
        if event.type.startswith('object:state-changed:focused'):
            if event.detail1:
                out.write('focused %s (%s)\n' % (what, 'active' if window_is_active(source) else 'inactive'))
        else:
            out.write('value %s = %s\n' % (what, value_text(source)))
    except Exception:
        pass


for kind in ('object:state-changed:focused', 'object:property-change:accessible-value', 'object:value-changed'):
    pyatspi.Registry.registerEventListener(on_event, kind)
out.write('listening\n')
pyatspi.Registry.start()
