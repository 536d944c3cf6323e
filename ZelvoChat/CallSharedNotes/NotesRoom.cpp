#include "ZelvoChat/CallSharedNotes/NotesRoom.h"

#include "moc_NotesRoom.cpp"
