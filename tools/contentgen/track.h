// contentgen track design: the centreline of the test2 circuit, its road
// width and the walls along both road edges.
//
// World units, ground x and y, headings in radians (a positive angle turns +x
// toward +y). The circuit is a closed chain of straights and circular arcs
// driven counter-clockwise: a long straight along +x through the start point
// (90, 30), a sweeping bend and an S up the right side, the top straight, a
// bend into the hairpin at the top left, and esses through the middle back to
// a loop onto the start straight. The walls are two closed loops of control
// lines along the road edges, each line's normal ((V2 - V1) turned +90
// degrees) pointing to the road. The centreline keeps to where the game's
// camera can still show the car (x about 20 to 175, y 15 to 185).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace contentgen {

struct TPoint2 {
    double X = 0, Y = 0;
};

// A straight of Length (Radius 0), or an arc of Radius turning by Degrees
// (positive: to the left).
struct TTrackPiece {
    double Length = 0;
    double Radius = 0;
    double Degrees = 0;
};

struct TCentreSample {
    double X = 0, Y = 0;
    double Heading = 0;
    double Distance = 0;  // along the centreline from the first piece's start
    double Curvature = 0; // 1 / radius, positive turning left
    int Piece = 0;
};

struct TWallLayout {
    std::vector<TPoint2> Vertices;
    std::vector<std::pair<int, int>> Lines; // vertex numbers, V1 then V2
};

class TTrackDesign {
public:
    // The default circuit.
    static TTrackDesign Test2();

    double HalfWidth = 8;
    // The race: where the car starts (on a straight) and which way it faces,
    // the gates round the lap and the laps of a race.
    TPoint2 Start{90, 30};
    double StartAngle = 0;
    int GateCount = 10, Laps = 3;
    TPoint2 Origin; // where the first piece starts
    double OriginHeading = 0;
    std::vector<TTrackPiece> Pieces;
    std::vector<TCentreSample> Samples; // about one unit apart, closed (the last joins the first)
    double Length = 0;

    // Distance from (x, y) to the centreline; nearest receives the index of
    // the sample starting the closest centreline segment.
    double DistanceToCentre(double x, double y, int* nearest = nullptr) const;
    // The centreline point at a distance along it (wrapping around the lap).
    TCentreSample At(double distance) const;
    // The road edges as wall loops: the right edge (in driving direction)
    // first, then the left, vertices at most spacing apart along the edge.
    TWallLayout Walls(double spacing) const;
    // count gates across the road in driving order, each reaching a unit past
    // both walls: the first (the start/finish line) StartLineAhead in front
    // of the start, the others evenly round the lap.
    std::vector<std::pair<TPoint2, TPoint2>> Gates(int count) const;
    // The race's gates: GateCount of them.
    std::vector<std::pair<TPoint2, TPoint2>> Gates() const { return Gates(GateCount); }

private:
    void Sample();
};

// The start of the driving session: position and heading of the car.
constexpr double StartX = 90, StartY = 30, StartHeading = 0;
// The start/finish line lies this far in front of the start (the car is 5 long).
constexpr double StartLineAhead = 6;
// The gates of test2's race and its laps.
constexpr int Test2Gates = 10, Test2Laps = 3;

} // namespace contentgen
