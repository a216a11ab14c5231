// contentgen track marks: what shows a player where the road and the lap
// run. Barrier sections stand along every wall line (the walls themselves are
// only the control lines; the sections are scenery), and the gates get an
// arch over the start/finish line and a marker post at both ends of every
// other gate.
//
// A section stands with its face on the wall line, its centre pushed out by
// its half thickness, and turned along the line. Straight stretches and wide
// bends take the track's own barrier model; bends tighter than
// TightBarrierRadius take tyre stacks, which are short enough to follow them.
// Sections follow each other so that no gap along a line is longer than
// MaxBarrierGap.
#pragma once

#include "tools/contentgen/scenery.h"
#include "tools/contentgen/track.h"

#include <string>
#include <vector>

namespace contentgen {

struct TBarrierModel {
    std::string Mesh;   // in the objects folder
    double Length = 0;  // along the model's x
    double Setback = 0; // from the wall line to the model's centre
};

// The longest stretch of a wall line without a barrier section beside it.
constexpr double MaxBarrierGap = 1.0;
// Bends of a wall line tighter than this take tyre stacks.
constexpr double TightBarrierRadius = 18;

// The barrier models the generator knows ("fence.x", "snowbank.x",
// "tyres.x"); nullptr for any other mesh.
const TBarrierModel* FindBarrierModel(const std::string& mesh);

// Barrier sections along both wall loops of the design's walls (spacing as
// the track files write them), of the model named, standing on the terrain.
std::vector<TPlacedObject> PlaceBarriers(const TTrackDesign& design, const TTerrainPlan& terrain,
                                         const std::string& mesh);

// The start arch across the first gate and a post outside each end of the
// others.
std::vector<TPlacedObject> PlaceGateMarkers(const TTrackDesign& design, const TTerrainPlan& terrain);

// How far the marker posts stand beyond a gate's ends, along the gate.
constexpr double GatePostBeyond = 0.4;

} // namespace contentgen
