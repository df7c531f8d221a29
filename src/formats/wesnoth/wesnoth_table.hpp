#ifndef VYRK_SRC_FORMATS_WESNOTH_TABLE_HPP_INCLUDED
#define VYRK_SRC_FORMATS_WESNOTH_TABLE_HPP_INCLUDED

// The wesnoth entity table, as the writer and the scanner both reach it.

#include <map>
#include <string>

#include "vyrk/io/wesnoth_serializer.hpp"
#include "vyrk/phoenix.hpp"

namespace vyrk {
namespace io {
namespace wesnoth_detail {

typedef std::map<std::string, std::string> translation_map;
typedef Detail::phoenix<translation_map, sharing::wesnoth_sharing_context,
                        wesnoth_serializer_translations_initializer>
    translations;

} // namespace wesnoth_detail
} // namespace io
} // namespace vyrk

#endif
