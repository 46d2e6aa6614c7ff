# Runs the page's production build (cmake -P build_ui.cmake -DUI_DIR=... -DNPM=... -DSTAMP=...
# [-DSETTINGS=file setting the page's VITE_ build variables]).
if(NOT EXISTS "${UI_DIR}/node_modules")
  message(FATAL_ERROR "The page's npm packages are missing in ${UI_DIR}/node_modules: run scripts/setup.sh first.")
endif()
if(SETTINGS)
  include("${SETTINGS}")
endif()
execute_process(COMMAND "${NPM}" run build --silent
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The page's build failed (npm run build in ${UI_DIR}).")
endif()
file(TOUCH "${STAMP}")
