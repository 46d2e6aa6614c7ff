# Runs the page's production build and the bridge script's build into OUT_DIR
# (cmake -P build.cmake -DUI_DIR=... -DNPM=... -DOUT_DIR=... -DSTAMP=...
# [-DSETTINGS=file setting the page's VITE_ build variables]).
if(NOT EXISTS "${UI_DIR}/node_modules")
  message(FATAL_ERROR "The page's npm packages are missing in ${UI_DIR}/node_modules: run `npm ci` there first.")
endif()
if(SETTINGS)
  include("${SETTINGS}")
endif()
execute_process(COMMAND "${NPM}" run build --silent -- --outDir "${OUT_DIR}/dist" --emptyOutDir
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The page's build failed (npm run build in ${UI_DIR}).")
endif()
execute_process(COMMAND "${NPM}" run build:bridge --silent -- --outDir "${OUT_DIR}/bridge" --emptyOutDir
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The bridge script's build failed (npm run build:bridge in ${UI_DIR}).")
endif()
file(TOUCH "${STAMP}")
