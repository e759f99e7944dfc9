/* The checks of the SDK clients: 0 when every check passed, else the number
 * of the first that failed. */
#ifndef SDK_CLIENT_H
#define SDK_CLIENT_H

int sdk_client_checks(void);

#endif /* SDK_CLIENT_H */
