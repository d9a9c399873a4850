# project_warnings(<target>): the warning set every target of the project builds with.
function(project_warnings target)
    # Records are built with their leading fields named and the rest left at their defaults,
    # hence no -Wmissing-field-initializers; -Wshadow=local lets memberwise constructors name
    # their parameters after the fields.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wconversion
        -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
        -Wno-missing-field-initializers)
    # GCC 12 reports std::optional members as "maybe uninitialized", asio's coroutine frames
    # (own operator new/delete) as "mismatched" and std::string copies as "restrict" overlaps in
    # optimised builds where none is true; the warnings would only teach people to ignore -Werror.
    target_compile_options(${target} PRIVATE
        $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-mismatched-new-delete -Wno-restrict>)
    # In a unity build every source is an included file, and GCC then reports each use of a type
    # from a source's anonymous namespace in a coroutine frame or a lambda as "subobject
    # linkage", which names no fault there.
    if(CMAKE_UNITY_BUILD)
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    if(QUILLMONT_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
