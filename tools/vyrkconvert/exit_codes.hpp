#ifndef VYRKCONVERT_EXIT_CODES_HPP
#define VYRKCONVERT_EXIT_CODES_HPP

namespace vyrkconvert {

/// The converter's exit status: every outcome has its own. Standard output carries only
/// the requested result; the diagnostics of a failure go to standard error.
enum exit_code : int {
    exit_success = 0,               ///< also after -K, -V and -?
    exit_no_output_format = 1,      ///< none given, or nothing registered under its name
    exit_no_input_file = 3,         ///< no -f
    exit_not_loaded = 4,            ///< no tree could be loaded from the input
    exit_not_saved = 5,             ///< the output could not be written completely
    exit_unknown_input_format = 6,  ///< the serializer forced with -S is unknown
    exit_compression_requested = 7, ///< -z or -bz
    exit_no_formats = 8,            ///< no serializer registered at all
    exit_exception = 9,             ///< a standard exception reached main
    exit_missing = 10,              ///< --get: the node or the property is not there
    exit_bad_edit = 11,             ///< --get/--set/--unset/-i: a path or its use is wrong
};

} // namespace vyrkconvert

#endif
