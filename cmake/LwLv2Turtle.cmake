# Run as a script after JUCE's helper has written the LV2 bundle's Turtle files:
#   cmake -DBUNDLE=<dir> -DURI=<plug-in URI> -DCLASS=<lv2 class> -DUNITS=<id=unit,...> [-DPRESETS=ON] -P LwLv2Turtle.cmake
#
# JUCE 7.0.5's LV2 client writes no plug-in class and no units, types the plug-in with DOAP
# properties without saying it is a DOAP project, writes the maker's empty web address and mail
# as links to the file itself, lists a preset that only selects the one program (and so does
# nothing), declares ui:noUserResize for a window that resizes, and gives port properties to a
# parameter. This mends those statements so the files say what the plug-in is and validate
# against the LV2 schemas. Every edit must find what it mends: a JUCE that writes other
# files stops the build here instead of shipping half-mended ones.

foreach(var BUNDLE URI CLASS UNITS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "LwLv2Turtle: ${var} is not set")
    endif()
endforeach()

function(lw_mend file from to)
    file(READ "${file}" text)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "LwLv2Turtle: ${file} no longer holds the text to mend:\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE "${file}" "${text}")
endfunction()

set(manifest "${BUNDLE}/manifest.ttl")
set(dsp "${BUNDLE}/dsp.ttl")
set(ui "${BUNDLE}/ui.ttl")
set(marker "# Mended after JUCE's helper")

# The helper writes the files anew on every link; mend each only once.
file(READ "${dsp}" dspText)
string(FIND "${dspText}" "${marker}" done)
if(NOT done EQUAL -1)
    return()
endif()

# The one program as a preset: selecting it does nothing, so hosts are not offered it. An
# edition with presets (PRESETS set) keeps every program's preset, the first one too.
if(NOT PRESETS)
    file(READ "${manifest}" text)
    string(REGEX REPLACE "\n<[^>\n]*:preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>\n]*> ;\n\trdfs:label \"[^\"\n]*\" ;\n\tstate:state \\[ <[^>\n]*:Program> \"0\"\\^\\^xsd:int ; \\] \\.\n"
           "\n" mended "${text}")
    if(mended STREQUAL text)
        message(FATAL_ERROR "LwLv2Turtle: ${manifest} no longer holds the program's preset")
    endif()
    file(WRITE "${manifest}" "${mended}")
endif()

# No web address or mail is known for the maker: say nothing rather than point at the file.
lw_mend("${dsp}" "\t\tfoaf:homepage <> ;\n" "")
lw_mend("${dsp}" "\t\tfoaf:mbox <> ;\n" "")
# Port properties belong to ports; the switch's two scale points already say what it takes.
lw_mend("${dsp}" "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n" "")

set(extra "\n${marker}: what the plug-in is, and the units of its parameters.\n")
string(APPEND extra "<${URI}>\n\ta lv2:${CLASS} , doap:Project .\n")
string(REPLACE "," ";" units "${UNITS}")
foreach(pair IN LISTS units)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 id)
    list(GET pair 1 unit)
    string(FIND "${dspText}" "\nplug:${id}\n\ta lv2:Parameter ;" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "LwLv2Turtle: ${dsp} has no parameter \"${id}\"")
    endif()
    string(APPEND extra "plug:${id} units:unit units:${unit} .\n")
endforeach()
file(APPEND "${dsp}" "${extra}")

# The editor resizes (within its limits), and the options interface is extension data, not a
# feature the host hands over.
lw_mend("${ui}" "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n" "\t\topts:interface ,\n\t\tui:resize ;\n")
lw_mend("${ui}" "\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;\n" "\t\tui:resize ,\n\t\topts:options ;\n")
