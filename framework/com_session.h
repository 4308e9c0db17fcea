// COM for the application's lifetime: the shell link object and the folder
// browser need it on Windows. Nothing on Linux.
#ifndef ORVA_FRAMEWORK_COM_SESSION_H_
#define ORVA_FRAMEWORK_COM_SESSION_H_

void StartComSession();
void EndComSession();

#endif  // ORVA_FRAMEWORK_COM_SESSION_H_
