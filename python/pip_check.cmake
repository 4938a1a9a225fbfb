# pip installs the package into a fresh virtual environment (with the
# system's packages, offline) and the package imports from there, outside the
# source and build trees; python3 -m build makes a wheel of it. Both use the
# build folder's configured CMake build (SRCCALC_BUILD_DIR) for the module.
set(VENV ${WORK}/venv)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/elsewhere)
set(ENV{SRCCALC_BUILD_DIR} ${BUILD})
set(ENV{PIP_NO_INDEX} 1)  # never the network: what it needs is installed
set(ENV{PIP_DISABLE_PIP_VERSION_CHECK} 1)

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}/elsewhere
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "${what} failed:\n${out}\n${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
endfunction()

run("python3 -m venv" ${PYTHON} -m venv --system-site-packages ${VENV})
run("pip install" ${VENV}/bin/pip install --no-build-isolation ${SOURCE})
# (A script, not -c: a list argument of CMake would split the code at its semicolons.)
file(WRITE ${WORK}/elsewhere/check.py [[
import sys
import srccalc
assert srccalc.__file__.startswith(sys.argv[1]), srccalc.__file__
print(srccalc.__version__, srccalc.steady_state(srccalc.Design(), Iout=1.0))
]])
run("import" ${VENV}/bin/python check.py ${VENV})
if(NOT OUT MATCHES "^${VERSION} <srccalc.Result ok Vout=")
  message(FATAL_ERROR "the installed package answers: ${OUT}")
endif()
message(STATUS "pip-installed package works: ${OUT}")
run("python3 -m build" ${PYTHON} -m build --no-isolation --wheel --outdir ${WORK}/dist ${SOURCE})
file(GLOB wheels ${WORK}/dist/srccalc-${VERSION}-*.whl)
if(NOT wheels)
  message(FATAL_ERROR "python3 -m build made no wheel")
endif()
message(STATUS "wheel: ${wheels}")
file(REMOVE_RECURSE ${WORK})
