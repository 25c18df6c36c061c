// The expressions every object with an instance answers (the common table,
// numbers 1 to 44 of object types 2 to 9 and of extension types), the active
// object's own 80 to 83, and the system object's numeric functions 62 to 65
// (distance, angle of a vector, range, random range).
//
// Each routine finds its object through GetExpressionObject of its token.
// Arguments follow the token as an argument list; every argument is evaluated
// in order whether or not there is an object, so that the token pointer ends
// on the list's closing token. Without an object an integer answer is 0, a
// string answer "" and a double answer 0.0 (81 to 83: the integer 0).
#pragma once

#include <cstdint>

namespace quillrun {

// Fills the cells of the routines below; common expression 0 stays empty
// (its token answers the integer 0).
void InstallCommonExpressions();

// --- common (type kCommonRoutines) ---
void ExpY();                    // 1
void ExpAnimationFrame();       // 2
void ExpSpeed();                // 3
void ExpAcceleration();         // 4
void ExpDeceleration();         // 5
void ExpDirection();            // 6
void ExpLeftEdge();             // 7
void ExpRightEdge();            // 8
void ExpTopEdge();              // 9
void ExpBottomEdge();           // 10
void ExpX();                    // 11
void ExpFixedValue();           // 12
void ExpAlterableFlag();        // 13
void ExpAnimationNumber();      // 14
void ExpObjectCount();          // 15
void ExpAlterableValue();       // 16
void ExpMovementNumber();       // 18
void ExpAlterableString();      // 19
void ExpGravity();              // 24
void ExpActionPointX();         // 25
void ExpActionPointY();         // 26
void ExpAlterableValueN();      // 30
void ExpAlterableStringN();     // 31
void ExpDistanceTo();           // 32
void ExpAngleTo();              // 33
void ExpModuleQuery23();        // 35
void ExpModuleQuery24();        // 36
void ExpModuleQuery25();        // 37
void ExpModuleQuery26();        // 38
void ExpModuleQuery27();        // 39
void ExpWidth();                // 40
void ExpHeight();               // 41
void ExpModuleQuery2A();        // 42
void ExpModuleQuery2B();        // 43
void ExpDefinitionName();       // 44

// --- the active object's own (type 2) ---
void ExpPixelColor();           // 80
void ExpXScale();               // 81
void ExpYScale();               // 82
void ExpAngle();                // 83

// --- system (type -1) ---
void ExpDistance();             // 62
void ExpVectorAngle();          // 63
void ExpRange();                // 64
void ExpRandomRange();          // 65

// Degrees of the vector (dx, dy) with y growing downwards: atan2(-dy, dx) in
// single precision, truncated toward zero, plus 360 when negative (0 to 359).
int32_t VectorAngleDegrees(int64_t dx, int64_t dy);

} // namespace quillrun
