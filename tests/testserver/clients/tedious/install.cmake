# Installs tedious into the build tree with `npm ci` from the committed lock file; nothing to do
# when the lock file has not changed since the last install. Run by CTest as the fixture of the
# tests that drive tedious:
#   cmake -DSOURCE=<folder with package.json and package-lock.json> -DDEST=<build folder> -P install.cmake
find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "npm not found: scripts/setup installs Node.js and npm")
endif()

file(SHA256 ${SOURCE}/package-lock.json lock)
set(stamp ${DEST}/node_modules/.installed-from-lock)
if(EXISTS ${stamp})
  file(READ ${stamp} installed)
  if(installed STREQUAL lock)
    return()
  endif()
endif()

file(MAKE_DIRECTORY ${DEST})
file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json DESTINATION ${DEST})
# No package's install scripts run: tedious and its dependencies are plain JavaScript.
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --ignore-scripts
                WORKING_DIRECTORY ${DEST} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci in ${DEST} failed (${rc})")
endif()
file(WRITE ${stamp} ${lock})
