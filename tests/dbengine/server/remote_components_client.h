#pragma once

// Client work of the remote component tests against a server on the port
// that serves bob (password pw1) the database Stars with People (Name, Age)
// and its index ByName.

// A remote session, a database component and table components append,
// browse, edit, find, range and delete.
void BrowseAndEditRemotely(int port);
// A login the hook gives up on leaves the session inactive.
void RefuseRemoteLogin(int port);
// Without a login handler a session without a password asks through the
// login dialog (scripted), and its trace event sees the exchanges; a
// cancelled dialog leaves the session inactive. On the main thread.
void LogInThroughTheDialogWithTrace(int port);
