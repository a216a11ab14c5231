// car_physics: the arcade handling model that turns a car's motion and its
// two driver inputs into the force and torque the rigid-body step applies, and
// its fifteen parameters read from the car's params.txt script.
//
// Units: world units, seconds, radians; the car's forward direction is its
// body's heading (cos angle, sin angle). The model keeps no state: the same
// inputs always give the same force and torque.
#pragma once

#include "engine/core/kvvector2d.h"
#include "engine/world/e_physics.h"

#include <string>
#include <vector>

// Field names are the script's global names.
struct TCarParams {
    float airdrag = 0;  // quadratic air drag coefficient
    float rolldrag = 0; // linear rolling drag along the heading
    float turn = 0;     // steering torque per unit of steering
    float turndrag = 0; // damping of the spin when not steering
    float maxturn = 0;  // read and kept; the arcade model does not use it
    float engine = 0;   // engine force per unit of throttle
    float slip_min = 0; // sideways speed at or below which grip is gripfactor_max
    float slip_max = 0; // sideways speed at or above which grip is gripfactor_min
    float gripfactor_min = 0;
    float gripfactor_max = 0;
    float grip = 0;          // sideways grip coefficient
    float angleslip_min = 0; // spin rate at or below which steering is anglegripfactor_max
    float angleslip_max = 0; // spin rate at or above which steering is anglegripfactor_min
    float anglegripfactor_min = 0;
    float anglegripfactor_max = 0;
};

struct TCarInput {
    TBodyState State;   // the body's state at the start of the frame
    float Steer = 0;    // -1, 0 or +1
    float Throttle = 0; // -1, 0 or +1
};

class TCarPhysics {
public:
    virtual ~TCarPhysics() = default;
    virtual void ComputeForces(const TCarParams& params, const TCarInput& input, float dt, TVector2D& force,
                               float& torque) = 0;
};

class TArcadeCarPhysics : public TCarPhysics {
public:
    // dt is not used by this model.
    void ComputeForces(const TCarParams& params, const TCarInput& input, float dt, TVector2D& force,
                       float& torque) override;
    // atLo for |x| <= lo, atHi for |x| >= hi, linear in between; atLo when hi <= lo.
    static float RampFactor(float x, float lo, float hi, float atHi, float atLo);
};

// Where a field must lie for the model to stay finite. Drags, grips and
// factors are not negative (a negative one feeds energy in, and the car's
// speed grows without bound); every magnitude stays where the forces of any
// speed the car reaches stay finite; a ramp's lower end is not above its
// upper end.
struct TCarParamRange {
    const char* Name;
    float TCarParams::*Field;
    float Min, Max;
};
extern const TCarParamRange CarParamRanges[15];

// Puts every field outside its range, and both ends of a ramp whose ends are
// out of order, to its value in defaults, with one message per field naming
// it, its value and the range.
std::vector<std::string> CheckCarParams(TCarParams& params, const TCarParams& defaults);

// The numbers of the toy car's params.txt as the game ships it: what a field
// takes when its script does not give it a usable number.
extern const TCarParams ShippedCarParams;

// Runs the script and reads the fifteen globals, then checks them
// (CheckCarParams). A global that is missing, not a number, not finite or
// outside its range takes its value in ShippedCarParams, and so does every
// field when the script fails to load or run (which gives false): a car
// always drives. problems, when given, receives a message, starting with the
// file's name, for the failure (with line and reason) and for every field
// that took its shipped value.
bool LoadCarParams(const std::string& fileName, TCarParams& params,
                   std::vector<std::string>* problems = nullptr);

class TLuaState;

// The same for a script held in memory, run in lua (whose limits the caller
// may lower, as the fuzz target does); name stands for the file in problems.
bool LoadCarParamsFromText(TLuaState& lua, const std::string& script, const std::string& name,
                           TCarParams& params, std::vector<std::string>* problems = nullptr);

// Gives body the game car's outline (5 by 3 units), radius, mass, inertia
// and bounce.
void ShapeCarBody(TBody& body);
