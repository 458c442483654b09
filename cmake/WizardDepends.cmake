# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE): the wizard's package
# is given the shared libraries its module needs, as dpkg-shlibdeps reads them. CPack's own
# reading would do the same, but seeing a shared object under /usr/lib it would also add
# ldconfig calls to the package's scripts, where no public library is shipped.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(_work ${CPACK_PACKAGE_DIRECTORY}/wizard-shlibdeps)
file(REMOVE_RECURSE ${_work})
# dpkg-shlibdeps wants to stand in a source tree.
file(WRITE ${_work}/debian/control "")
execute_process(
    COMMAND dpkg-shlibdeps --ignore-missing-info -O ${TT_WIZARD_MODULE}
    WORKING_DIRECTORY ${_work}
    RESULT_VARIABLE _status
    OUTPUT_VARIABLE _found
    ERROR_VARIABLE _errors
    OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${_work})
if(NOT _status EQUAL 0 OR NOT _found MATCHES "shlibs:Depends=(.+)")
    message(FATAL_ERROR "dpkg-shlibdeps on ${TT_WIZARD_MODULE} failed: ${_errors}")
endif()
string(APPEND CPACK_DEBIAN_WIZARD_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
