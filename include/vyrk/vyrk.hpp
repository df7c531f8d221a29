#ifndef VYRK_VYRK_HPP_INCLUDED
#define VYRK_VYRK_HPP_INCLUDED

// Everything an application needs to load and save trees.
#include "vyrk/access.hpp"
#include "vyrk/bind.hpp"
#include "vyrk/exception.hpp"
#include "vyrk/io/data_node_io.hpp"
#include "vyrk/io/load.hpp"
#include "vyrk/version.hpp"
#include "vyrk/vyrk_node.hpp"
#include "vyrk/vyrklite.hpp"

#endif
