# Third-party code that is installed by scripts/setup and compiled here, never committed.

# PFFFT (C), for the linear-phase crossover.
if(EXISTS "${KVX_PFFFT_DIR}/pffft.c")
  add_library(pffft STATIC "${KVX_PFFFT_DIR}/pffft.c")
  target_include_directories(pffft SYSTEM PUBLIC "${KVX_PFFFT_DIR}")
  target_compile_options(pffft PRIVATE -w)
  if(NOT WIN32)
    target_link_libraries(pffft PUBLIC m)
  endif()
else()
  message(FATAL_ERROR "PFFFT not found in ${KVX_PFFFT_DIR} (the linear-phase crossover needs it); run scripts/setup")
endif()

# VST 3 SDK: whatever .cpp files of the needed classes the given root has.
if(EXISTS "${KVX_SDK_ROOT}/pluginterfaces/base/funknown.h")
  set(KVX_HAVE_SDK ON)
  set(sdk "${KVX_SDK_ROOT}")
  set(kvx_sdk_candidates
    base/source/baseiids.cpp base/source/fbuffer.cpp base/source/fdebug.cpp
    base/source/fobject.cpp base/source/fstreamer.cpp base/source/fstring.cpp
    base/source/updatehandler.cpp base/thread/source/flock.cpp
    pluginterfaces/base/conststringtable.cpp pluginterfaces/base/coreiids.cpp
    pluginterfaces/base/funknown.cpp pluginterfaces/base/ustring.cpp
    public.sdk/source/common/memorystream.cpp public.sdk/source/common/pluginview.cpp
    public.sdk/source/vst/vstbus.cpp public.sdk/source/vst/vstcomponent.cpp
    public.sdk/source/vst/vstcomponentbase.cpp public.sdk/source/vst/vsteditcontroller.cpp
    public.sdk/source/vst/vstinitiids.cpp public.sdk/source/vst/vstparameters.cpp
    public.sdk/source/vst/vstaudioeffect.cpp public.sdk/source/main/pluginfactory.cpp
    public.sdk/source/common/threadchecker_linux.cpp base/source/timer.cpp
    public.sdk/source/vst/utility/dataexchange.cpp)
  set(kvx_sdk_sources "")
  foreach(f IN LISTS kvx_sdk_candidates)
    if(EXISTS "${sdk}/${f}")
      list(APPEND kvx_sdk_sources "${sdk}/${f}")
    endif()
  endforeach()
  add_library(vst3sdk STATIC ${kvx_sdk_sources})
  target_include_directories(vst3sdk SYSTEM PUBLIC "${sdk}")
  target_compile_definitions(vst3sdk PUBLIC RELEASE=1)
  target_compile_options(vst3sdk PRIVATE -w)
  if(WIN32)
    target_link_libraries(vst3sdk PUBLIC ole32)
  else()
    find_package(Threads REQUIRED)
    target_link_libraries(vst3sdk PUBLIC Threads::Threads dl)
  endif()

  # Host-side helpers for our test host and command-line host.
  set(kvx_sdk_host_sources "")
  foreach(f public.sdk/source/vst/hosting/hostclasses.cpp public.sdk/source/vst/hosting/pluginterfacesupport.cpp)
    if(EXISTS "${sdk}/${f}")
      list(APPEND kvx_sdk_host_sources "${sdk}/${f}")
    endif()
  endforeach()
  add_library(vst3sdk_hosting STATIC ${kvx_sdk_host_sources})
  target_link_libraries(vst3sdk_hosting PUBLIC vst3sdk)
  target_compile_options(vst3sdk_hosting PRIVATE -w)

  # Which SDK helper classes we must supply ourselves.
  set(KVX_SDK_HAS_AUDIOEFFECT OFF)
  if(EXISTS "${sdk}/public.sdk/source/vst/vstaudioeffect.cpp")
    set(KVX_SDK_HAS_AUDIOEFFECT ON)
  endif()
  set(KVX_SDK_HAS_FACTORY OFF)
  if(EXISTS "${sdk}/public.sdk/source/main/pluginfactory.cpp")
    set(KVX_SDK_HAS_FACTORY ON)
  endif()
  set(KVX_SDK_HAS_TIMER OFF)
  if(EXISTS "${sdk}/base/source/timer.cpp")
    set(KVX_SDK_HAS_TIMER ON)
  endif()
  set(KVX_SDK_HAS_DATAEXCHANGE OFF)
  if(EXISTS "${sdk}/pluginterfaces/vst/ivstdataexchange.h")
    set(KVX_SDK_HAS_DATAEXCHANGE ON)
  endif()
else()
  message(WARNING "VST 3 SDK not found in ${KVX_SDK_ROOT}; run scripts/setup. Only the engine is built.")
  set(KVX_HAVE_SDK OFF)
endif()

# nlohmann/json, header-only (Debian's nlohmann-json3-dev). A cross build must not search
# the build machine's /usr/include, so the headers are reached through a folder of this
# tree that links to their folder alone.
find_path(KVX_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(KVX_JSON_INCLUDE_DIR)
  set(kvx_json_dir "${CMAKE_BINARY_DIR}/third-party/json")
  file(MAKE_DIRECTORY "${kvx_json_dir}")
  if(NOT EXISTS "${kvx_json_dir}/nlohmann/json.hpp")
    file(CREATE_LINK "${KVX_JSON_INCLUDE_DIR}/nlohmann" "${kvx_json_dir}/nlohmann" SYMBOLIC)
  endif()
  add_library(kvx_json INTERFACE)
  target_include_directories(kvx_json SYSTEM INTERFACE "${kvx_json_dir}")
  set(KVX_HAVE_JSON ON)
elseif(KVX_HAVE_SDK)
  message(FATAL_ERROR "nlohmann/json not found; run scripts/setup")
else()
  set(KVX_HAVE_JSON OFF)
endif()
