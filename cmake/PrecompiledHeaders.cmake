# Precompiled headers for the targets with many translation units. Most of an unoptimised
# compile is spent parsing the same external headers (the standard library, asio,
# nlohmann/json, GoogleTest, Qt) again for every file; precompiling them once per target saves
# that where nothing is cached, as in CI's sanitizer build.
#
# They are on by default only for Debug builds without a compiler launcher and without unity
# batches:
# - ccache cannot cache a compile that uses a precompiled header;
# - a unity batch parses the headers once for several sources already, and loading the large
#   precompiled header made a sanitizer build's small sources slower, not faster;
# - in optimised builds GCC 12 no longer treats the standard library's inlined code from a
#   precompiled header as system code and reports false -Warray-bounds in std::string, which
#   -Werror turns into errors that a build without them never shows.
# Only external headers go in, and every source still includes what it uses.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_UNITY_BUILD AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(quillmont_precompile_default ON)
else()
    set(quillmont_precompile_default OFF)
endif()
option(QUILLMONT_PRECOMPILE_HEADERS "Precompile the external headers of the larger targets"
    ${quillmont_precompile_default})

set(QUILLMONT_PCH_STANDARD <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint>
    <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span> <string>
    <string_view> <thread> <utility> <variant> <vector>)
# What ProfinetCore's public headers pull into nearly every file of the libraries above it.
set(QUILLMONT_PCH_CORE ${QUILLMONT_PCH_STANDARD} <tl/expected.hpp> <nlohmann/json.hpp>
    <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp>
    <asio/io_context.hpp> <asio/post.hpp> <asio/steady_timer.hpp> <asio/this_coro.hpp>
    <asio/use_awaitable.hpp>)
set(QUILLMONT_PCH_QT_CORE <QtCore/QObject> <QtCore/QPointer> <QtCore/QSettings> <QtCore/QString>
    <QtCore/QStringList> <QtCore/QVariant>)
# What qmlcachegen's and qmltyperegistrar's generated sources include.
set(QUILLMONT_PCH_QT_QML <QtQml/qqml.h> <QtQml/qqmlengine.h> <QtQml/qqmlcomponent.h>
    <QtQml/qqmlcontext.h> <QtQml/qjsengine.h> <QtQml/qjsprimitivevalue.h>
    <QtQml/qjsvalue.h> <QtQml/qqmlprivate.h>)

# project_precompiled_headers(<target> <header>...): precompiles the headers for <target>
# when QUILLMONT_PRECOMPILE_HEADERS is on.
function(project_precompiled_headers target)
    if(QUILLMONT_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# project_reuse_precompiled_headers(<target> <donor>): <target> uses <donor>'s precompiled
# header; both must build with the same flags and definitions (GCC refuses a header built with
# other ones, and -Winvalid-pch with -Werror stops the build).
function(project_reuse_precompiled_headers target donor)
    if(QUILLMONT_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
endfunction()
