# Third-party libraries as imported targets named dep::<name>, the same names
# on both platforms. Linux takes Debian's packages; the Windows build takes the
# static libraries that scripts/build-win-deps made (VANTOR_WINDEPS prefix).

find_package(Threads REQUIRED)

if(WIN32)
  if(NOT VANTOR_WINDEPS OR NOT EXISTS "${VANTOR_WINDEPS}/.complete")
    message(FATAL_ERROR "Set VANTOR_WINDEPS to the prefix printed by scripts/build-win-deps")
  endif()
  function(vantor_static_dep name lib)
    add_library(dep::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(dep::${name} PROPERTIES
      IMPORTED_LOCATION "${VANTOR_WINDEPS}/lib/${lib}"
      INTERFACE_INCLUDE_DIRECTORIES "${VANTOR_WINDEPS}/include")
  endfunction()
  vantor_static_dep(openssl libcrypto.a)
  set_property(TARGET dep::openssl APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt advapi32 user32)
  vantor_static_dep(re2 libre2.a)
  vantor_static_dep(freetype libfreetype.a)
  # FreeType's headers live in their own folder, as pkg-config gives them on Linux.
  set_property(TARGET dep::freetype APPEND PROPERTY
    INTERFACE_INCLUDE_DIRECTORIES "${VANTOR_WINDEPS}/include/freetype2")
  vantor_static_dep(jpeg libturbojpeg.a)

  # nlohmann-json is header-only; give the cross compiler its headers without
  # the rest of the host's include folder.
  set(json_dir "${CMAKE_BINARY_DIR}/host-headers")
  file(MAKE_DIRECTORY "${json_dir}")
  file(CREATE_LINK /usr/include/nlohmann "${json_dir}/nlohmann" SYMBOLIC)
  add_library(dep::json INTERFACE IMPORTED GLOBAL)
  set_target_properties(dep::json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${json_dir}")

  if(VANTOR_TESTS)
    # Debian ships GoogleTest's sources; build them with the cross compiler.
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    add_library(dep::gtest INTERFACE IMPORTED GLOBAL)
    set_target_properties(dep::gtest PROPERTIES INTERFACE_LINK_LIBRARIES "gmock;gtest_main")
  endif()
else()
  find_package(PkgConfig REQUIRED)
  find_package(OpenSSL 3 REQUIRED)
  add_library(dep::openssl INTERFACE IMPORTED GLOBAL)
  set_target_properties(dep::openssl PROPERTIES INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)

  # RE2 and libjpeg-turbo are linked into the program from the static
  # archives of Debian's -dev packages: the names of their shared libraries'
  # packages differ between the Debian and Ubuntu releases the package
  # installs on (libre2-9 or libre2-10, libturbojpeg0 or libturbojpeg), and
  # the program then needs none of them.
  function(vantor_static_pkg name module archive)
    pkg_check_modules(${name} REQUIRED ${module})
    find_library(VANTOR_${name}_ARCHIVE ${archive} HINTS ${${name}_LIBRARY_DIRS} REQUIRED)
    add_library(dep::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(dep::${name} PROPERTIES
      IMPORTED_LOCATION "${VANTOR_${name}_ARCHIVE}"
      INTERFACE_INCLUDE_DIRECTORIES "${${name}_INCLUDE_DIRS}"
      INTERFACE_LINK_LIBRARIES Threads::Threads)
  endfunction()
  vantor_static_pkg(re2 re2 libre2.a)
  vantor_static_pkg(jpeg libturbojpeg libturbojpeg.a)
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)
  add_library(dep::freetype ALIAS PkgConfig::FREETYPE)
  pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
  add_library(dep::secret ALIAS PkgConfig::SECRET)

  # The program's window, tray and hot key: WebKitGTK 4.1 on GTK 3, an
  # AppIndicator for the tray, Xlib for the hot key grab.
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1 gtk+-3.0)
  add_library(dep::webkit ALIAS PkgConfig::WEBKIT)
  pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET GLOBAL ayatana-appindicator3-0.1)
  add_library(dep::appindicator ALIAS PkgConfig::APPINDICATOR)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
  add_library(dep::x11 ALIAS PkgConfig::X11)

  find_package(nlohmann_json 3 REQUIRED)
  add_library(dep::json INTERFACE IMPORTED GLOBAL)
  set_target_properties(dep::json PROPERTIES INTERFACE_LINK_LIBRARIES nlohmann_json::nlohmann_json)

  if(VANTOR_TESTS)
    find_package(GTest REQUIRED)
    add_library(dep::gtest INTERFACE IMPORTED GLOBAL)
    set_target_properties(dep::gtest PROPERTIES INTERFACE_LINK_LIBRARIES "GTest::gmock;GTest::gtest_main")
  endif()
endif()
