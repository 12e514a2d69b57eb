#pragma once

class TIsamEngine;
class TIsamSession;

// The start and end of the database components. Start creates the one
// engine component and the default session "Default" (once, however often
// it runs); End releases the engine component, which frees the sessions.
// Every session component starts them when they have not run.
void DatabaseComponentsStart();
void DatabaseComponentsEnd();
// The engine component and the default session made by the start.
TIsamEngine* GlobalEngine();
TIsamSession* GlobalSession();
