// The ink effects of objects: common actions 38, 39 and 63 to 67 change the
// effect an object's sprite is drawn with (none, semi-transparency, an ARGB
// tint, a blend effect of the drawing library, or an effect object with named
// parameters); common expressions 17 and 27 to 29 read it back. The rules on
// levels, alphas and tints are ink_levels.h's.
//
// Every object owns the effect object its ink holds (the sprite set-up makes
// one for each object): the routines that replace it release it whatever the
// ownership bit of the sprite state says; that bit stays what position files
// read.
#pragma once

#include <string>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// Fills the cells of the actions and expressions below.
void InstallInkRoutines();

// Sets the object's changed flag and gives its sprite (when it has one) the
// sprite block's ink word and parameter.
void RefreshSpriteEffect(ObjectRecord* object);

// The steps of actions 64 and 67 and expression 29 on an effect object (null:
// none), shared with the frame's effect. The name is a string expression,
// evaluated only with an effect object; the value or file only once the
// name is found. True when the parameter was given a value.
bool SetEffectParameterFromEvent(CEffectEx* effect, const EventParameter& name, const EventParameter& value);
bool SetEffectImageFromEvent(CEffectEx* effect, const EventParameter& name, const EventParameter& file);
// The effect object's parameter of the name: a double for a float parameter,
// else an integer; integer 0 without effect object or such a parameter.
void AnswerEffectParameter(CEffectEx* effect, const std::u16string& name, ValueRecord* result);

void ActSetInkEffect(EventItem action);          // 38
void ActSetSemiTransparency(EventItem action);   // 39
void ActSetEffect(EventItem action);             // 63
void ActSetEffectParameter(EventItem action);    // 64
void ActSetAlphaCoefficient(EventItem action);   // 65
void ActSetRgbCoefficient(EventItem action);     // 66
void ActSetEffectImage(EventItem action);        // 67

void ExpSemiTransparency();   // 17
void ExpAlphaCoefficient();   // 27
void ExpRgbCoefficient();     // 28
void ExpEffectParameter();    // 29

} // namespace quillrun
