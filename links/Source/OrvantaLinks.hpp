#pragma once
// What a host app includes to hand media over to another app, or to take a hand-over. These
// headers are the installed ones; CMakeLists.txt lists them.
#include "links/Source/OVLConstants.hpp"
#include "links/Source/OVLMediaTransporter.hpp"
#include "links/Source/OVLMediaTransporterConstants.hpp"
#include "links/Source/OVLMediaTransporterLink.hpp"
#include "links/Source/OVLMediaType.hpp"
#include "links/Source/OVLTransportMethod.hpp"
#include "links/Source/URLMediaTransporter.hpp"
