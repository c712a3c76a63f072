# Removes what `cmake --install` put in place, as listed in install_manifest.txt.
#   cmake -DMANIFEST=build/install_manifest.txt -DPROGRAM_DIRS=lib/pixvane:share/pixvane -P cmake/Uninstall.cmake
# The manifest holds the paths under the prefix; a DESTDIR install is removed with the same
# DESTDIR set. PROGRAM_DIRS, separated by colons, are the program's own folders under the
# prefix, removed once empty.
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist (install first).")
endif()
file(STRINGS "${MANIFEST}" installed)
set(folders "")
foreach(listed IN LISTS installed)
    set(path "$ENV{DESTDIR}${listed}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(STATUS "Removing: ${path}")
        file(REMOVE "${path}")
    endif()
    get_filename_component(folder "${path}" DIRECTORY)
    list(APPEND folders "${folder}")
endforeach()
# The program's own folders go when empty, deepest first; shared ones (bin, share/applications,
# the icon theme) stay.
list(REMOVE_DUPLICATES folders)
string(REPLACE ":" ";" program_dirs "${PROGRAM_DIRS}")
foreach(program_dir IN LISTS program_dirs)
    set(candidates "")
    foreach(folder IN LISTS folders)
        if(folder MATCHES "/${program_dir}(/|$)")
            # Every folder from this one up to the program's own.
            string(REGEX REPLACE "(/${program_dir}).*" "\\1" top "${folder}")
            while(NOT folder STREQUAL top AND folder MATCHES "/${program_dir}/")
                list(APPEND candidates "${folder}")
                get_filename_component(folder "${folder}" DIRECTORY)
            endwhile()
            list(APPEND candidates "${top}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES candidates)
    # Longer paths are deeper: remove them before their parents.
    list(SORT candidates ORDER DESCENDING)
    foreach(folder IN LISTS candidates)
        if(IS_DIRECTORY "${folder}")
            file(GLOB left "${folder}/*")
            if(NOT left)
                file(REMOVE_RECURSE "${folder}")
            endif()
        endif()
    endforeach()
endforeach()
