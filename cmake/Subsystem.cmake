# Each subsystem folder holds its headless code at its root and its widget code under ui/.
# The two become separate static libraries, so headless code cannot reach a widget header
# by accident: only *_ui libraries link Qt Widgets.
#
#   tt_subsystem(NAME <name> [DEPENDS ...] [UI_DEPENDS ...])
#
# defines tt_<name> from <dir>/*.cpp and tt_<name>_ui from <dir>/ui/*.cpp (either may be empty).
include(GNUInstallDirs)

function(_tt_library target sources deps)
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} PUBLIC ${deps})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${deps})
    endif()
endfunction()

function(tt_subsystem)
    cmake_parse_arguments(ARG "" "NAME" "DEPENDS;UI_DEPENDS" ${ARGN})
    file(GLOB core_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER core_sources EXCLUDE REGEX "/main\\.cpp$")
    file(GLOB ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp
                                           ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
    _tt_library(tt_${ARG_NAME} "${core_sources}" "${ARG_DEPENDS}")
    if(ui_sources)
        set_source_files_properties(${ui_sources} PROPERTIES SKIP_AUTOGEN OFF)
        _tt_library(tt_${ARG_NAME}_ui "${ui_sources}" "tt_${ARG_NAME};Qt6::Widgets;${ARG_UI_DEPENDS}")
        set_target_properties(tt_${ARG_NAME}_ui PROPERTIES AUTOMOC ON)
    else()
        _tt_library(tt_${ARG_NAME}_ui "" "tt_${ARG_NAME};Qt6::Widgets;${ARG_UI_DEPENDS}")
    endif()
endfunction()

# tt_test_folder(<name> LIBS ...): one GoogleTest binary from tests/<name>/*.cpp and, when
# present, one from tests/<name>/ui/*.cpp that runs on Qt's offscreen platform.
function(tt_test_folder)
    cmake_parse_arguments(ARG "" "NAME" "LIBS;UI_LIBS" ${ARGN})
    file(GLOB core_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB ui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
    if(core_tests)
        add_executable(tt_${ARG_NAME}_tests ${core_tests})
        target_link_libraries(tt_${ARG_NAME}_tests PRIVATE ${ARG_LIBS} tt_testsupport GTest::gtest_main GTest::gmock)
        gtest_discover_tests(tt_${ARG_NAME}_tests DISCOVERY_MODE PRE_TEST
                             PROPERTIES LABELS ${ARG_NAME} TIMEOUT 300)
    endif()
    if(ui_tests)
        add_executable(tt_${ARG_NAME}_ui_tests ${ui_tests})
        set_target_properties(tt_${ARG_NAME}_ui_tests PROPERTIES AUTOMOC ON)
        target_link_libraries(tt_${ARG_NAME}_ui_tests PRIVATE ${ARG_UI_LIBS} tt_testsupport_gui GTest::gmock)
        gtest_discover_tests(tt_${ARG_NAME}_ui_tests DISCOVERY_MODE PRE_TEST
                             PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        # Two labels are a list, and the discovery flattens PROPERTIES into one list of names
        # and values: "folder;ui" would turn "ui" into a property name and shift every pair
        # after it. The labels are set after the discovery instead, on the tests it found.
        set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/tt_${ARG_NAME}_ui_tests_labels.cmake)
        file(WRITE ${labels_script}
             "if(tt_${ARG_NAME}_ui_tests_TESTS)\n"
             "  set_tests_properties(\${tt_${ARG_NAME}_ui_tests_TESTS}\n"
             "                       PROPERTIES LABELS \"${ARG_NAME};ui\")\n"
             "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
    endif()
endfunction()
