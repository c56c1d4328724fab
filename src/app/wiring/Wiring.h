#pragma once

class AppServices;

// What ties the areas together at start-up: each area that needs another's service gets it
// in the app's wiring, one wire<Area> per area, never inside the areas themselves. The services
// are made by AppServices (an area's in FeatureServices) and reached through it; the wiring only
// binds them. A new area adds its service to FeatureServices, its wire<Area> to the header of
// its group here beside (Chat.h, Office.h, Web.h, ...) and to wireAll.
namespace Wiring {

// Every area's wiring, in order; the start-up and the wiring test both run this. It binds the
// services AppServices made (FeatureServices for the areas') and makes none.
void wireAll(AppServices& services);

}  // namespace Wiring
