# The build-time tools of a cross build: mkico makes the launchers' icons
# and mkdist packages the product tree, and both run on the build host,
# where the cross-built programs cannot.  -DKOVRA_HOST_TOOLS=DIR takes them
# from a host build's bin/ folder (or any folder holding both); otherwise
# a host build of this project in ${PROJECT_BINARY_DIR}/host-tools makes
# them.  Gives KV_HOST_MKICO and KV_HOST_MKDIST (paths) and
# KV_HOST_TOOLS_DEP (what a step that runs them depends on).
set(KOVRA_HOST_TOOLS "" CACHE PATH "Directory with host builds of the build-time tools (mkico, mkdist)")

if(KOVRA_HOST_TOOLS)
  find_program(KV_HOST_MKICO mkico PATHS ${KOVRA_HOST_TOOLS} NO_DEFAULT_PATH REQUIRED)
  find_program(KV_HOST_MKDIST mkdist PATHS ${KOVRA_HOST_TOOLS} NO_DEFAULT_PATH REQUIRED)
  set(KV_HOST_TOOLS_DEP ${KV_HOST_MKICO} ${KV_HOST_MKDIST})
else()
  include(ExternalProject)
  set(kv_host_dir ${PROJECT_BINARY_DIR}/host-tools)
  set(KV_HOST_MKICO ${kv_host_dir}/bin/mkico)
  set(KV_HOST_MKDIST ${kv_host_dir}/bin/mkdist)
  # The host's own compilers: nothing of the cross toolchain is passed on.
  ExternalProject_Add(kv_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${kv_host_dir}
    CMAKE_ARGS -DKOVRA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${kv_host_dir} --target mkico mkdist
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${KV_HOST_MKICO} ${KV_HOST_MKDIST})
  set(KV_HOST_TOOLS_DEP kv_host_tools)
endif()
