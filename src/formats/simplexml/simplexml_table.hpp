#ifndef VYRK_SRC_FORMATS_SIMPLEXML_TABLE_HPP_INCLUDED
#define VYRK_SRC_FORMATS_SIMPLEXML_TABLE_HPP_INCLUDED

// The simplexml entity table, as the writer and the scanner both reach it.

#include <map>
#include <string>

#include "vyrk/io/simplexml_serializer.hpp"
#include "vyrk/phoenix.hpp"

namespace vyrk {
namespace io {
namespace simplexml_detail {

typedef std::map<std::string, std::string> translation_map;
typedef Detail::phoenix<translation_map, sharing::simplexml_sharing_context,
                        simplexml_serializer_translations_initializer>
    translations;

} // namespace simplexml_detail
} // namespace io
} // namespace vyrk

#endif
