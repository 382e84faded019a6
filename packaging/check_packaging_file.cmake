# One check of an installed data file, run by ctest:
#   -DCHECK=desktop-entry  -DFILE=... -DTOOL=desktop-file-validate
#   -DCHECK=metainfo       -DFILE=... -DTOOL=appstreamcli -DVERSION=x.y.z  (the newest release must be this one)
#   -DCHECK=manpage        -DFILE=... -DTOOL=groff                          (no troff warning at all)
if(CHECK STREQUAL "desktop-entry")
    execute_process(COMMAND ${TOOL} ${FILE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
elseif(CHECK STREQUAL "metainfo")
    execute_process(COMMAND ${TOOL} validate --no-net ${FILE} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    file(READ ${FILE} text)
    string(REGEX MATCH "<release version=\"([^\"]*)\"" newest "${text}")
    if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
        message(FATAL_ERROR "${FILE}: the newest release is \"${CMAKE_MATCH_1}\", the project is ${VERSION}: "
                            "add a <release> for it")
    endif()
elseif(CHECK STREQUAL "manpage")
    execute_process(COMMAND ${TOOL} -man -Tutf8 -ww -z ${FILE} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    # groff reports problems as warnings and still succeeds.
    if(status EQUAL 0 AND NOT out STREQUAL "")
        set(status 1)
    endif()
else()
    message(FATAL_ERROR "unknown CHECK \"${CHECK}\"")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${FILE}:\n${out}")
endif()
message("${out}")
