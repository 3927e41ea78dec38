# Run at install time with LW_ROOT set to the installed tree: strips every ELF file (programs,
# the bundles' modules, the web-view processes) and gives files Debian's permissions
# (directories 755, programs 755, everything else, shared modules included, 644).
find_program(LW_STRIP NAMES strip REQUIRED)
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${LW_ROOT}/*")
foreach(f IN LISTS installed)
    if(IS_SYMLINK "${f}")
        continue()
    endif()
    file(READ "${f}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND "${LW_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note "${f}"
                        COMMAND_ERROR_IS_FATAL ANY)
        if(f MATCHES "\\.so$")
            file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        else()
            file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    else()
        file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
