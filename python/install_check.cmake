# Installs the build into a fresh prefix and imports the package from the
# site folder there, as the prefix's Python would find it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(ENV{PYTHONPATH} ${PREFIX}/${SITE})
execute_process(
  COMMAND ${PYTHON} -c "import srccalc, sys; assert srccalc.__file__.startswith(sys.argv[1]), srccalc.__file__; print(srccalc.steady_state(srccalc.Design(), Iout=1.0).Vout)" ${PREFIX}
  WORKING_DIRECTORY ${PREFIX}  # not the build folder, whose package Python would find first
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed)
  message(FATAL_ERROR "the installed package does not import: ${err}")
endif()
message(STATUS "installed package works: Vout = ${out}")
file(REMOVE_RECURSE ${PREFIX})
