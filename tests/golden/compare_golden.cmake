# Runs zentrova-export on one calendar and compares its formatted CSV and raw JSON with the files beside it;
# a calendar with a NAME.summary.args beside it (the options, on one line) also has its summary compared with
# NAME.summary.csv.
#   cmake -DEXPORT=... -DCALENDAR=dir/name.ics -DWORK_DIR=... -P compare_golden.cmake
# With ZENTROVA_UPDATE_GOLDEN=1 in the environment it writes the expected files instead (review the diff).
get_filename_component(dir ${CALENDAR} DIRECTORY)
get_filename_component(name ${CALENDAR} NAME_WE)
file(MAKE_DIRECTORY ${WORK_DIR})

# A calendar that shows a choice of rows (one per attendee) names it in NAME.options, one line of options
# given to both runs.
set(extra)
if(EXISTS ${dir}/${name}.options)
    file(STRINGS ${dir}/${name}.options extra_line LIMIT_COUNT 1)
    separate_arguments(extra UNIX_COMMAND "${extra_line}")
endif()

set(failed FALSE)
set(kinds csv json)
if(EXISTS ${dir}/${name}.summary.args)
    list(APPEND kinds summary.csv)
    file(READ ${dir}/${name}.summary.args summary_line)
    string(STRIP "${summary_line}" summary_line)
    separate_arguments(summary_options UNIX_COMMAND "${summary_line}")
endif()
foreach(kind ${kinds})
    set(actual ${WORK_DIR}/${name}.${kind})
    set(expected ${dir}/${name}.${kind})
    if(kind STREQUAL "csv")
        set(options)  # what the app exports by default: the common fields, formatted
    elseif(kind STREQUAL "summary.csv")
        set(options ${summary_options})
    else()
        set(options --raw --fields all --json-empty omit)  # every key the parser gave, as read
    endif()
    execute_process(COMMAND ${EXPORT} ${options} ${extra} -o ${actual} ${CALENDAR}
                    RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(SEND_ERROR "${name}.${kind}: zentrova-export failed (${status}): ${errors}")
        set(failed TRUE)
        continue()
    endif()
    if("$ENV{ZENTROVA_UPDATE_GOLDEN}" STREQUAL "1")
        file(COPY_FILE ${actual} ${expected})
        message(STATUS "wrote ${expected}")
        continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${actual} ${expected} RESULT_VARIABLE differs)
    if(differs)
        execute_process(COMMAND diff -u ${expected} ${actual} OUTPUT_VARIABLE diff)
        message(SEND_ERROR "${name}.${kind} differs from the expected output:\n${diff}")
        set(failed TRUE)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "golden file ${name} failed")
endif()
